#include "inspect/json_numbers.h"

#include <algorithm>
#include <cmath>

namespace ovlix::inspect {

nlohmann::ordered_json number_value(double value) {
  // Beyond 2^53 a double no longer holds every integer; such values stay reals.
  constexpr double kExactLimit = 9007199254740992.0;
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kExactLimit) {
    return static_cast<int64_t>(value);
  }
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::ordered_json rect_value(const std::optional<Rect>& rect) {
  if (!rect) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (double v : *rect) out.push_back(number_value(v));
  return out;
}

}  // namespace ovlix::inspect
