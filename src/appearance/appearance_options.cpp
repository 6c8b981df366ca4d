#include "appearance/appearance_options.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "appearance/text_metrics.h"
#include "options/json_values.h"

namespace ovlix {
namespace {

using nlohmann::json;

constexpr std::string_view kDefaultHeading = "Digitally Signed by:";
// Text is wrapped as if it were set at this size, whatever size it gets.
constexpr double kWrapFontSize = 6.8;
constexpr double kLineSpacing = 1.2;    // baseline distance, in font sizes
constexpr double kDescent = 0.22;       // below the last baseline
constexpr double kAscent = 0.78;        // above the first baseline
constexpr double kMinFontSize = 3;
constexpr double kMaxFontSize = 14;


enum class PictureChoice { kNone, kLogo, kNameBox };

// `image`: "", "none" and "false" show nothing, "cn" the name box; anything
// else, of any type, and no key at all select the built-in logo.
PictureChoice read_picture_choice(const json& doc) {
  const auto image = read_string(doc, "image");
  if (!image) return PictureChoice::kLogo;
  if (image->empty() || *image == "none" || *image == "false") return PictureChoice::kNone;
  if (*image == "cn") return PictureChoice::kNameBox;
  return PictureChoice::kLogo;
}

std::optional<double> read_number(const json& doc, std::string_view key) {
  const json* value = find_value(doc, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<RgbColor> read_color(const json& doc, std::string_view key) {
  const json* value = find_value(doc, key);
  return value == nullptr ? std::nullopt : parse_color(*value);
}

// `mark_gradient`: the colours of an array that parse; fewer than two give
// no gradient.
std::optional<std::vector<RgbColor>> read_gradient(const json& doc) {
  const json* value = find_value(doc, "mark_gradient");
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<RgbColor> colors;
  for (const json& element : *value) {
    if (auto color = parse_color(element)) colors.push_back(*color);
  }
  if (colors.size() < 2) return std::nullopt;
  return colors;
}

// `image_rect`: [x, y, w, h] exactly; elements that are not numbers count as 0.
std::optional<PictureRect> read_image_rect(const json& doc) {
  const json* value = find_value(doc, "image_rect");
  if (value == nullptr || !value->is_array() || value->size() != 4) return std::nullopt;
  double numbers[4];
  for (size_t i = 0; i < 4; ++i) {
    const json& element = (*value)[i];
    numbers[i] = element.is_number() ? element.get<double>() : 0.0;
  }
  return PictureRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

class LineList {
 public:
  void add(std::string line, int64_t style) {
    lines_.push_back(std::move(line));
    styles_.push_back(style);
  }
  void add_wrapped(std::string_view text, double max_em, int64_t style) {
    for (std::string& line : wrap_words(text, max_em)) add(std::move(line), style);
  }
  bool empty() const { return lines_.empty(); }
  void move_into(AppearanceOptions& options) {
    options.lines = std::move(lines_);
    options.line_styles = std::move(styles_);
  }

 private:
  std::vector<std::string> lines_;
  std::vector<int64_t> styles_;
};

// The computed text lines, wrapped at `max_em`.
LineList assemble_lines(const json& doc, double max_em) {
  LineList lines;
  const std::string name = read_text(doc, "cn").value_or("");
  if (!name.empty()) {
    const std::string heading = read_text(doc, "heading").value_or(std::string(kDefaultHeading));
    std::string name_line = trim_space(heading + " " + name);
    if (max_em < text_width_em(name_line)) {
      lines.add(heading, kRegularLineStyle);
      lines.add_wrapped(name, max_em, 0);
    } else {
      const size_t line_chars = char_count(name_line);
      const size_t name_chars = char_count(name);
      const int64_t regular_chars =
          line_chars > name_chars ? static_cast<int64_t>(line_chars - name_chars) : 0;
      lines.add(std::move(name_line), regular_chars);
    }
  }
  if (const std::string dn = trim_space(read_text(doc, "dn").value_or("")); !dn.empty()) {
    lines.add_wrapped(dn, max_em, kRegularLineStyle);
  }
  for (const char* key : {"org", "ou"}) {
    if (auto text = read_text(doc, key)) lines.add_wrapped(*text, max_em, kRegularLineStyle);
  }
  if (!lines.empty()) lines.add("", kRegularLineStyle);
  if (auto location = read_text(doc, "location")) {
    lines.add_wrapped("Location: " + *location, max_em, kRegularLineStyle);
  }
  if (auto reason = read_text(doc, "reason")) {
    lines.add_wrapped("Reason: " + *reason, max_em, kRegularLineStyle);
  }
  if (auto text = read_text(doc, "text")) {
    for (std::string& line : split_lines(*text)) lines.add(std::move(line), kRegularLineStyle);
  }
  if (auto date = read_text(doc, "date")) lines.add("Date: " + *date, kRegularLineStyle);
  return lines;
}

// The estimated width of the widest line, in em; never below 0.001.
double widest_line_em(const AppearanceOptions& options) {
  double widest = 0.001;
  for (size_t i = 0; i < options.lines.size(); ++i) {
    widest = std::max(widest, segments_width_em(styled_segments(options.lines[i], options.line_styles[i])));
  }
  return widest;
}

}  // namespace

Result<AppearanceOptions> build_appearance_options(const json& doc) {
  AppearanceOptions options;
  options.width = read_signed(doc, "width").value_or(200);
  options.height = read_signed(doc, "height").value_or(100);
  const double box_width = static_cast<double>(options.width);
  const double box_height = static_cast<double>(options.height);

  const PictureChoice picture_choice = read_picture_choice(doc);
  if (picture_choice == PictureChoice::kLogo) {
    options.picture = &builtin_logo_picture();
  } else if (picture_choice == PictureChoice::kNameBox) {
    options.name_box_text = read_text(doc, "cn").value_or("");
  }

  options.show_mark = read_flag(doc, "show_mark").value_or(true);
  if (auto green_tick = read_flag(doc, "green_tick")) options.show_mark = *green_tick;
  options.always_check = read_flag(doc, "always_check").value_or(false);
  if (options.always_check) options.show_mark = true;

  options.background = read_color(doc, "bg_color");
  options.mark_color = read_color(doc, "mark_color").value_or(RgbColor{1, 1, 0.4});
  options.text_color = read_color(doc, "text_color").value_or(RgbColor{0, 0, 0});
  options.border_color = read_color(doc, "border_color").value_or(RgbColor{0, 0, 0});
  options.mark_gradient = read_gradient(doc);
  options.border = read_flag(doc, "border").value_or(false);
  options.border_width = read_number(doc, "border_width").value_or(1.0);

  // Box geometry: the picture (or name box) at the left, text to its right.
  const double margin = 0.03 * box_width;
  const double max_picture_width = 0.38 * box_width;
  const double text_area_height = box_height * (1 - read_number(doc, "top_reserve").value_or(0.32));
  double aspect = 1;
  double default_mark_scale = 0.9;
  double default_text_x = 2.0;
  if (options.picture) {
    aspect = static_cast<double>(std::max<uint32_t>(options.picture->width, 1)) /
             static_cast<double>(std::max<uint32_t>(options.picture->height, 1));
    const double picture_width = std::min(aspect * text_area_height, max_picture_width);
    default_mark_scale = 0.6;
    default_text_x = 0.04 * box_width + margin + picture_width;
  } else if (options.name_box_text) {
    default_mark_scale = 0.6;
    default_text_x = 0.04 * box_width + margin + 0.3 * box_width;
  }
  options.text_x = read_number(doc, "text_dx").value_or(default_text_x);
  options.mark_scale = read_number(doc, "mark_scale").value_or(default_mark_scale);
  const double text_width = std::max(box_width - options.text_x - margin, 1.0);

  // Text lines: the body as given, or the lines made from the name fields.
  if (auto body = read_text(doc, "body")) {
    for (std::string& line : split_lines(*body)) {
      options.lines.push_back(std::move(line));
      options.line_styles.push_back(kBodyLineStyle);
    }
  } else {
    assemble_lines(doc, text_width / kWrapFontSize).move_into(options);
  }

  // Font size and the vertical extent of the text block.
  const double line_count = static_cast<double>(std::max<size_t>(options.lines.size(), 1));
  if (auto font_size = read_number(doc, "font_size")) {
    options.font_size = *font_size;
  } else {
    const double fitting = std::min(text_area_height / (kLineSpacing * line_count),
                                    text_width / widest_line_em(options));
    options.font_size = std::clamp(fitting, kMinFontSize, kMaxFontSize);
  }
  const double f = options.font_size;
  options.text_top = read_number(doc, "text_top").value_or(text_area_height - f);
  const double block_bottom = options.text_top - kLineSpacing * f * (line_count - 1) - kDescent * f;
  const double block_height = std::max(options.text_top + kAscent * f - block_bottom, 1.0);

  // The picture is centred on the text block; the name box spans it.
  if (auto rect = read_image_rect(doc)) {
    options.picture_rect = rect;
  } else if (options.picture) {
    const double natural_width = block_height * aspect;
    double width = natural_width;
    double height = block_height;
    if (max_picture_width < natural_width) {
      width = max_picture_width;
      height = static_cast<double>(options.picture->height) * max_picture_width /
               static_cast<double>(std::max<uint32_t>(options.picture->width, 1));
    }
    options.picture_rect =
        PictureRect{margin, block_bottom + (block_height - height) / 2, width, height};
  } else if (options.name_box_text) {
    options.picture_rect = PictureRect{margin, block_bottom, 0.3 * box_width, block_height};
  }

  // The mark's scaled square is centred in the box.
  const double mark_size = 100 * options.mark_scale;
  options.mark_x = read_number(doc, "mark_dx").value_or((box_width - mark_size) / 2);
  options.mark_y = read_number(doc, "mark_dy").value_or((box_height - mark_size) / 2);
  return options;
}

Result<AppearanceOptions> appearance_if_visible(const nlohmann::json& doc, bool visible) {
  if (!visible) return AppearanceOptions{};
  return build_appearance_options(doc);
}

}  // namespace ovlix
