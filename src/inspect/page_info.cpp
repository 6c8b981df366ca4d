#include "inspect/page_info.h"

#include <algorithm>
#include <utility>

#include <qpdf/QPDFPageObjectHelper.hh>

#include "inspect/json_numbers.h"

namespace ovlix::inspect {
namespace {

// /Rotate as a viewer takes it: a multiple of 90 brought into 0..270;
// anything else is no rotation.
int normalized_rotation(QPDFPageObjectHelper& page) {
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  if (!rotate.isInteger()) return 0;
  const long long value = rotate.getIntValue();
  if (value % 90 != 0) return 0;
  return static_cast<int>(((value % 360) + 360) % 360);
}

// The crop box is clipped to the media box; a crop box outside it shows the
// media box.
Rect visible_area(const Rect& media, const std::optional<Rect>& crop) {
  if (!crop) return media;
  const Rect clipped{std::max(media[0], (*crop)[0]), std::max(media[1], (*crop)[1]),
                     std::min(media[2], (*crop)[2]), std::min(media[3], (*crop)[3])};
  if (clipped[0] >= clipped[2] || clipped[1] >= clipped[3]) return media;
  return clipped;
}

nlohmann::ordered_json page_entry(QPDFObjectHandle page_object, int number) {
  QPDFPageObjectHelper page(page_object);
  const std::optional<Rect> media = read_rect(page.getAttribute("/MediaBox", false));
  const std::optional<Rect> crop = read_rect(page.getAttribute("/CropBox", false));
  const int rotation = normalized_rotation(page);
  nlohmann::ordered_json entry = {{"number", number}, {"width", nullptr}, {"height", nullptr}, {"rotation", rotation}};
  if (media) {
    const Rect shown = visible_area(*media, crop);
    double width = shown[2] - shown[0];
    double height = shown[3] - shown[1];
    if (rotation == 90 || rotation == 270) std::swap(width, height);
    entry["width"] = number_value(width);
    entry["height"] = number_value(height);
  }
  entry["media_box"] = rect_value(media);
  // Without its own crop box a page shows its media box.
  entry["crop_box"] = rect_value(crop ? crop : media);
  return entry;
}

}  // namespace

nlohmann::ordered_json pages_report(const std::vector<QPDFObjectHandle>& pages) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  int number = 0;
  for (const QPDFObjectHandle& page : pages) out.push_back(page_entry(page, ++number));
  return out;
}

int PageIndex::page_of_widget(QPDFObjectHandle widget) const {
  if (!widget.isIndirect()) return 0;
  auto listed = page_of_annotation.find(widget.getObjGen());
  return listed == page_of_annotation.end() ? 0 : listed->second;
}

PageIndex index_pages(const std::vector<QPDFObjectHandle>& pages) {
  PageIndex index;
  int number = 0;
  for (QPDFObjectHandle page : pages) {
    ++number;
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
      // A widget listed on two pages keeps the first.
      if (annot.isIndirect()) index.page_of_annotation.emplace(annot.getObjGen(), number);
    }
  }
  return index;
}

}  // namespace ovlix::inspect
