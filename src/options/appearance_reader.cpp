/*
 * Gathers the appearance keys into an AppearanceRequest and hands it to lay_out_appearance, which
 * turns it into the options for drawing. The helpers return empty optionals for what is not given,
 * so apart from the picture choice no default is filled in here. Reading itself cannot fail; an
 * error can only come from the layout step, and an invisible signature skips both.
 */
#include "options/appearance_reader.h"

#include <string_view>

#include "options/color_value.h"
#include "options/json_values.h"

namespace ovlix {
namespace {

using nlohmann::json;

// Uses read_string and not read_text because "" is a choice here. The comparison is exact: the
// text "false" gives no picture, while a JSON false is not a string and gives the logo, as does
// "CN".
PictureChoice read_picture_choice(const json& doc) {
  const auto image = read_string(doc, keys::image);
  if (!image) return PictureChoice::kLogo;
  if (image->empty() || *image == "none" || *image == "false") return PictureChoice::kNone;
  if (*image == "cn") return PictureChoice::kNameBox;
  return PictureChoice::kLogo;
}

// Integer literals pass too, since is_number covers integers and reals: 9 gives 9.0, but the text
// "9" gives nothing.
std::optional<double> read_number(const json& doc, const OptionKey& key) {
  const json* value = find_value(doc, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<RgbColor> read_color(const json& doc, const OptionKey& key) {
  const json* value = find_value(doc, key);
  return value == nullptr ? std::nullopt : parse_color(*value);
}

// Elements that do not parse are dropped before the count is checked: ["red", 7, "#00f"] still
// gives red and blue, but ["red", 7] gives nothing.
std::optional<std::vector<RgbColor>> read_gradient(const json& doc) {
  const json* value = find_value(doc, keys::mark_gradient);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<RgbColor> colors;
  for (const json& element : *value) {
    if (auto color = parse_color(element)) colors.push_back(*color);
  }
  if (colors.size() < 2) return std::nullopt;
  return colors;
}

// A wrong length rejects the whole value, a wrong element only itself: [5, 5, "60", 90] gives a
// width of 0.
std::optional<PictureRect> read_image_rect(const json& doc) {
  const json* value = find_value(doc, keys::image_rect);
  if (value == nullptr || !value->is_array() || value->size() != 4) return std::nullopt;
  double numbers[4];
  for (size_t i = 0; i < 4; ++i) {
    const json& element = (*value)[i];
    numbers[i] = element.is_number() ? element.get<double>() : 0.0;
  }
  return PictureRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace

// Each lookup runs whatever the other keys hold, so a KeyReadLog sees the full set of appearance
// keys even for an empty document.
AppearanceRequest read_appearance_request(const json& doc) {
  AppearanceRequest r;
  r.width = read_signed(doc, keys::width);
  r.height = read_signed(doc, keys::height);
  r.picture = read_picture_choice(doc);
  r.show_mark = read_flag(doc, keys::show_mark);
  r.green_tick = read_flag(doc, keys::green_tick);
  r.always_check = read_flag(doc, keys::always_check);
  r.border = read_flag(doc, keys::border);
  r.background = read_color(doc, keys::bg_color);
  r.mark_color = read_color(doc, keys::mark_color);
  r.text_color = read_color(doc, keys::text_color);
  r.border_color = read_color(doc, keys::border_color);
  r.mark_gradient = read_gradient(doc);
  r.border_width = read_number(doc, keys::border_width);
  r.top_reserve = read_number(doc, keys::top_reserve);
  r.text_dx = read_number(doc, keys::text_dx);
  r.mark_scale = read_number(doc, keys::mark_scale);
  r.font_size = read_number(doc, keys::font_size);
  r.text_top = read_number(doc, keys::text_top);
  r.mark_dx = read_number(doc, keys::mark_dx);
  r.mark_dy = read_number(doc, keys::mark_dy);
  r.image_rect = read_image_rect(doc);
  r.body = read_text(doc, keys::body);
  r.cn = read_text(doc, keys::cn);
  r.heading = read_text(doc, keys::heading);
  r.dn = read_text(doc, keys::dn);
  r.org = read_text(doc, keys::org);
  r.ou = read_text(doc, keys::ou);
  r.location = read_text(doc, keys::location);
  r.reason = read_text(doc, keys::reason);
  r.text = read_text(doc, keys::text);
  r.date = read_text(doc, keys::date);
  r.font_data = read_text(doc, keys::font_data);
  r.image_data = read_text(doc, keys::image_data);
  r.missing_glyphs = read_text(doc, keys::missing_glyphs);
  return r;
}

Result<AppearanceOptions> build_appearance_options(const json& doc) {
  return lay_out_appearance(read_appearance_request(doc));
}

Result<AppearanceOptions> appearance_if_visible(const json& doc, bool visible) {
  // Returns before a key is read, so undecodable picture data cannot fail an invisible signature.
  if (!visible) return AppearanceOptions{};
  return build_appearance_options(doc);
}

}  // namespace ovlix
