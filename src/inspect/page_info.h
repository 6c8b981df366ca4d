// The pages as a viewer shows them: each page's boxes (inherited ones
// included), its rotation and the size that results.
#pragma once

#include <map>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

namespace ovlix::inspect {

// One entry per page, in order:
//   {"number", "width", "height", "rotation", "media_box", "crop_box"}
// "width" and "height" are those of the visible area (the crop box within
// the media box) after rotation; null when the page has no media box.
nlohmann::ordered_json pages_report(const std::vector<QPDFObjectHandle>& pages);

// Page numbers (from 1) by the annotations each page lists, for placing
// widgets.
struct PageIndex {
  std::map<QPDFObjGen, int> page_of_annotation;

  // The page whose /Annots lists the widget; 0 when none does. A widget's
  // own /P is not enough: viewers show only what a page lists.
  int page_of_widget(QPDFObjectHandle widget) const;
};
PageIndex index_pages(const std::vector<QPDFObjectHandle>& pages);

}  // namespace ovlix::inspect
