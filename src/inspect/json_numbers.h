// Numbers and rectangles of PDF objects as report values: whole numbers as
// JSON integers (612, not 612.0), others as they are.
#pragma once

#include <array>
#include <optional>

#include <nlohmann/json.hpp>
#include <qpdf/QPDFObjectHandle.hh>

namespace ovlix::inspect {

using Rect = std::array<double, 4>;  // llx, lly, urx, ury

nlohmann::ordered_json number_value(double value);

// An array of four numbers, put in order (lower left, then upper right);
// nothing for anything else.
std::optional<Rect> read_rect(QPDFObjectHandle array);

// [llx, lly, urx, ury], or null when there is no rectangle.
nlohmann::ordered_json rect_value(const std::optional<Rect>& rect);

}  // namespace ovlix::inspect
