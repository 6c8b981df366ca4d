// Numbers and rectangles of PDF objects as report values: whole numbers as
// JSON integers (612, not 612.0), others as they are.
#pragma once

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "pdf/rectangle.h"

namespace ovlix::inspect {

using pdf::Rect;
using pdf::read_rect;

nlohmann::ordered_json number_value(double value);

// [llx, lly, urx, ury], or null when there is no rectangle.
nlohmann::ordered_json rect_value(const std::optional<Rect>& rect);

}  // namespace ovlix::inspect
