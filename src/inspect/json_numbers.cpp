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

std::optional<Rect> read_rect(QPDFObjectHandle array) {
  if (!array.isArray() || array.getArrayNItems() != 4) return std::nullopt;
  Rect values{};
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    values[static_cast<size_t>(i)] = item.getNumericValue();
    if (!std::isfinite(values[static_cast<size_t>(i)])) return std::nullopt;
  }
  return Rect{std::min(values[0], values[2]), std::min(values[1], values[3]), std::max(values[0], values[2]),
              std::max(values[1], values[3])};
}

nlohmann::ordered_json rect_value(const std::optional<Rect>& rect) {
  if (!rect) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (double v : *rect) out.push_back(number_value(v));
  return out;
}

}  // namespace ovlix::inspect
