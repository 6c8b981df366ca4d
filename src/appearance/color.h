// Colours of the visible signature.
#pragma once

namespace ovlix {

// Red, green and blue, nominally in 0..1; values outside are kept as given.
struct RgbColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool operator==(const RgbColor&) const = default;
};

}  // namespace ovlix
