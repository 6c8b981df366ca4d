// Colours of the visible signature and the forms in which the options give
// them: a colour name, a hexadecimal text or an array of three numbers.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace ovlix {

// Red, green and blue, nominally in 0..1; values outside are kept as given.
struct RgbColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool operator==(const RgbColor&) const = default;
};

// Reads a colour value:
// - a string, trimmed and lower-cased: one of the names white, black, red,
//   green, blue, yellow, orange, gray, grey; otherwise hexadecimal digits
//   after any number of leading "#", either six (ff8800) or three (f80,
//   each digit doubled);
// - an array of exactly three numbers (non-numbers count as 0); when any of
//   them is above 1 all three are taken as 0..255 and divided by 255.
// Anything else gives nothing.
std::optional<RgbColor> parse_color(const nlohmann::json& value);

}  // namespace ovlix
