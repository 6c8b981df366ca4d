/*
 * Reads a four-number PDF array into a rectangle with ordered corners, and formats a rectangle as
 * such an array.
 */
#include "pdf/rectangle.h"

#include <algorithm>
#include <cmath>

#include "pdf/pdf_value.h"

namespace ovlix::pdf {

std::optional<Rect> read_rect(QPDFObjectHandle array) {
  if (!array.isArray() || array.getArrayNItems() != 4) return std::nullopt;
  Rect values{};
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    values[static_cast<size_t>(i)] = item.getNumericValue();
    // NaN has no order, so the min and max below could not sort it.
    if (!std::isfinite(values[static_cast<size_t>(i)])) return std::nullopt;
  }
  // Either pair of opposite corners works: [612 792 0 0] becomes 0, 0, 612, 792.
  return Rect{std::min(values[0], values[2]), std::min(values[1], values[3]), std::max(values[0], values[2]),
              std::max(values[1], values[3])};
}

std::string rect_text(const Rect& rect) {
  std::string text = "[";
  for (size_t i = 0; i < rect.size(); ++i) {
    if (i != 0) text += ' ';
    text += format_shortest(rect[i]);
  }
  return text + "]";
}

}  // namespace ovlix::pdf
