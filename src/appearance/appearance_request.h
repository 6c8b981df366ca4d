// What the options ask of the visible signature, key by key, before any
// layout: absent values take their defaults when the appearance is laid out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "appearance/color.h"

namespace ovlix {

struct PictureRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PictureRect&) const = default;
};

// What stands at the left of the box.
enum class PictureChoice { kNone, kLogo, kNameBox };

struct AppearanceRequest {
  std::optional<int64_t> width, height;
  PictureChoice picture = PictureChoice::kLogo;
  std::optional<bool> show_mark, green_tick, always_check, border;
  std::optional<RgbColor> background, mark_color, text_color, border_color;
  std::optional<std::vector<RgbColor>> mark_gradient;  // at least two colours
  std::optional<double> border_width, top_reserve, text_dx, mark_scale, font_size, text_top, mark_dx, mark_dy;
  std::optional<PictureRect> image_rect;
  // Text: `body` as given, or lines made from the name fields below.
  std::optional<std::string> body, cn, heading, dn, org, ou, location, reason, text, date;
  // The caller's font program, base64 as given; decoded when laid out.
  std::optional<std::string> font_data;
  // The caller's picture (PNG or JPEG), base64 as given; it replaces the
  // built-in logo.
  std::optional<std::string> image_data;
  // "replace" or "fail"; anything else is refused when laid out.
  std::optional<std::string> missing_glyphs;
};

}  // namespace ovlix
