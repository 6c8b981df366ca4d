/*
 * Turns a JSON document into widget positions, taking the list form first and otherwise one page
 * and rectangle; make_placement serves both.
 */
#include "options/placements.h"

#include "options/json_values.h"

namespace ovlix {
namespace {

using nlohmann::json;

SignaturePlacement make_placement(uint64_t page, const json& rect) {
  int64_t corner[4] = {0, 0, 0, 0};
  // Corners without an integer element are 0: [10, 20, 30] gives 10, 20, 30, 0, and an empty array
  // gives four zeros, not the default rectangle.
  for (size_t i = 0; i < 4 && i < rect.size(); ++i) corner[i] = as_signed(rect[i]).value_or(0);
  return {page, corner[0], corner[1], corner[2], corner[3]};
}

}  // namespace

std::vector<SignaturePlacement> read_placements(const json& doc) {
  std::vector<SignaturePlacement> placements;
  const json* list = find_value(doc, keys::placements);
  if (list != nullptr && list->is_array()) {
    for (const json& entry : *list) {
      if (!entry.is_array() || entry.size() < 2 || !entry[1].is_array()) continue;
      const auto page = as_count(entry[0]);
      if (page) placements.push_back(make_placement(*page, entry[1]));
    }
    // Returns even when every entry was skipped, so an empty list never falls back to page and
    // rect.
    return placements;
  }

  const uint64_t page = read_count(doc, keys::page).value_or(1);
  const json* rect = find_value(doc, keys::rect);
  if (rect != nullptr && rect->is_array()) {
    placements.push_back(make_placement(page, *rect));
  } else {
    SignaturePlacement placement;  // the default rectangle
    placement.page = page;
    placements.push_back(placement);
  }
  return placements;
}

}  // namespace ovlix
