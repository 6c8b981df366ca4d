/*
 * Turns a JSON colour into red, green and blue components, with 1 as full strength. Text is tried
 * as a name first and as hexadecimal digits after that; arrays take their own path. A malformed
 * colour gives the same empty result as a value of another type, so callers cannot tell the two
 * apart.
 */
#include "options/color_value.h"

#include <string>
#include <string_view>

#include "appearance/text_metrics.h"

namespace ovlix {
namespace {

struct NamedColor {
  std::string_view name;
  RgbColor color;
};

// "green" is half strength here and so differs from "#00ff00".
constexpr NamedColor kNamedColors[] = {
    {"white", {1, 1, 1}},    {"black", {0, 0, 0}},      {"red", {1, 0, 0}},
    {"green", {0, 0.5, 0}},  {"blue", {0, 0, 1}},       {"yellow", {1, 1, 0}},
    {"orange", {1, 0.65, 0}}, {"gray", {0.5, 0.5, 0.5}}, {"grey", {0.5, 0.5, 0.5}},
};

// Gives -1 for a character that is not a hexadecimal digit, which the caller turns into no colour.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<RgbColor> color_from_text(std::string_view raw) {
  std::string text = trim_space(raw);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Names are matched before "#" is stripped, so "#red" is tried as hexadecimal and fails on the
  // "r".
  for (const NamedColor& named : kNamedColors) {
    if (text == named.name) return named.color;
  }

  std::string_view digits = text;
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  std::string hex;
  if (digits.size() == 3) {
    for (char c : digits) hex.append(2, c);
  } else {
    hex = digits;
  }
  if (hex.size() != 6) return std::nullopt;
  double components[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(hex[2 * i]);
    const int low = hex_digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "#f80" was widened to "ff8800" above; its middle pair gives (8 * 16 + 8) / 255 = 0.533.
    components[i] = (high * 16 + low) / 255.0;
  }
  return RgbColor{components[0], components[1], components[2]};
}

std::optional<RgbColor> color_from_array(const nlohmann::json& array) {
  if (array.size() != 3) return std::nullopt;
  double components[3];
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json& element = array[i];
    components[i] = element.is_number() ? element.get<double>() : 0.0;
  }
  // One component above 1 rescales all three: [255, 128, 0] becomes 1, 0.502, 0, while [1, 1, 1]
  // stays white.
  if (components[0] > 1 || components[1] > 1 || components[2] > 1) {
    for (double& c : components) c /= 255;
  }
  return RgbColor{components[0], components[1], components[2]};
}

}  // namespace

std::optional<RgbColor> parse_color(const nlohmann::json& value) {
  if (value.is_string()) return color_from_text(value.get_ref<const std::string&>());
  if (value.is_array()) return color_from_array(value);
  return std::nullopt;
}

}  // namespace ovlix
