/*
 * Refuses signature placements that would not show on their page. For each placement the page is
 * looked up, its visible box read and the two rectangles intersected; the first failure ends the
 * check, so later placements are not looked at.
 */
#include "fields/placement_bounds.h"

#include <algorithm>

#include <qpdf/QPDFPageObjectHelper.hh>

#include "fields/form_registry.h"
#include "pdf/rectangle.h"

namespace ovlix::fields {
namespace {

std::optional<pdf::Rect> visible_box(QPDFObjectHandle page_object) {
  QPDFPageObjectHelper page(page_object);
  // Inherited boxes are found too; false asks qpdf not to copy a shared value into the page.
  if (auto crop = pdf::read_rect(page.getAttribute("/CropBox", false))) return crop;
  return pdf::read_rect(page.getAttribute("/MediaBox", false));
}

// The placement's corners may come in either order. On a box 0 0 612 792, x from 600 to 700 leaves
// 600 to 612 and passes; x from 612 to 700 leaves no width and fails.
bool overlaps(const SignaturePlacement& p, const pdf::Rect& box) {
  const double left = std::max<double>(static_cast<double>(std::min(p.x1, p.x2)), box[0]);
  const double right = std::min<double>(static_cast<double>(std::max(p.x1, p.x2)), box[2]);
  const double bottom = std::max<double>(static_cast<double>(std::min(p.y1, p.y2)), box[1]);
  const double top = std::min<double>(static_cast<double>(std::max(p.y1, p.y2)), box[3]);
  return left < right && bottom < top;
}

}  // namespace

Result<void> check_placements_on_pages(pdf::LoadedDocument& document, const std::vector<pdf::ObjRef>& pages,
                                       const std::vector<SignaturePlacement>& placements) {
  for (size_t i = 0; i < placements.size(); ++i) {
    const SignaturePlacement& p = placements[i];
    OVLIX_TRY_ASSIGN(const pdf::ObjRef page, page_numbered(pages, p.page));
    const std::optional<pdf::Rect> box = visible_box(document.object(page));
    if (box && !overlaps(p, *box)) {
      return make_error("placement " + std::to_string(i + 1) + " lies outside page " + std::to_string(p.page) +
                        " (crop box " + pdf::rect_text(*box) + ")");
    }
  }
  return {};
}

}  // namespace ovlix::fields
