// Rectangles of PDF objects (/MediaBox, /CropBox, /Rect): four numbers, put
// in order as lower left, then upper right.
#pragma once

#include <array>
#include <optional>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace ovlix::pdf {

using Rect = std::array<double, 4>;  // llx, lly, urx, ury

// An array of four finite numbers, put in order; nothing for anything else.
std::optional<Rect> read_rect(QPDFObjectHandle array);

// "[0 0 612 792]": each number in its shortest form.
std::string rect_text(const Rect& rect);

}  // namespace ovlix::pdf
