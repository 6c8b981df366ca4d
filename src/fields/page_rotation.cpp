/*
 * Finds the quarter turn of a page and draws the signature appearance once for each turn in use.
 * The builder looks up the rotation of every page first, then hands out references from a cache
 * keyed by angle, so pages turned alike share one object.
 */
#include "fields/page_rotation.h"

#include "appearance/appearance_streams.h"

namespace ovlix::fields {

int page_rotation(pdf::LoadedDocument& document, pdf::ObjRef page) {
  QPDFObjectHandle node = document.object(page);
  // Inherited from the page tree; a bounded walk in case of a cycle.
  for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
    QPDFObjectHandle rotate = node.getKey("/Rotate");
    if (rotate.isInteger()) {
      const long long value = rotate.getIntValue();
      if (value % 90 != 0) return 0;
      // A C++ remainder keeps the sign, so adding 360 lifts negative turns: -90 stays -90, then
      // becomes 270, while 450 becomes 90.
      return static_cast<int>(((value % 360) + 360) % 360);
    }
    // A node without /Parent yields null here, which ends the loop.
    node = node.getKey("/Parent");
  }
  return 0;
}

std::map<pdf::ObjRef, pdf::ObjRef> appearances_for_pages(pdf::ObjectTable& objects,
                                                         pdf::LoadedDocument& document,
                                                         const std::vector<pdf::ObjRef>& pages,
                                                         const AppearanceOptions& appearance) {
  std::map<pdf::ObjRef, int> rotation_of;
  bool any_upright = pages.empty();
  for (pdf::ObjRef page : pages) {
    rotation_of[page] = page_rotation(document, page);
    any_upright = any_upright || rotation_of[page] == 0;
  }
  std::map<int, pdf::ObjRef> by_rotation;
  // Built ahead of the loop so that it comes first whatever the page order: pages turned 90 and 0
  // still give 0, then 90.
  if (any_upright) by_rotation[0] = build_appearance(objects, appearance, 0);
  std::map<pdf::ObjRef, pdf::ObjRef> result;
  for (pdf::ObjRef page : pages) {
    const int rotation = rotation_of[page];
    if (!by_rotation.count(rotation)) by_rotation[rotation] = build_appearance(objects, appearance, rotation);
    result[page] = by_rotation[rotation];
  }
  return result;
}

}  // namespace ovlix::fields
