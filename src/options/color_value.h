// The forms in which the options give a colour: a colour name, a
// hexadecimal text or an array of three numbers.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "appearance/color.h"

namespace ovlix {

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
