// Where signature widgets go: the "placements" list of an options document,
// or the single placement given by "page" and "rect".
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovlix {

// A widget position: page number (1 is the first page) and a rectangle in
// PDF default user space, lower-left (x1, y1) and upper-right (x2, y2).
struct SignaturePlacement {
  uint64_t page = 1;
  int64_t x1 = 300;
  int64_t y1 = 55;
  int64_t x2 = 575;
  int64_t y2 = 175;

  bool operator==(const SignaturePlacement&) const = default;
};

// Reads the placements of `doc` (any JSON value; a non-object has no keys).
//
// When "placements" is an array, each entry of the form
// [page, [x1, y1, x2, y2], ...] with a non-negative integer page gives one
// placement in order; entries of any other shape are skipped, so the result
// may be empty. Otherwise the result is exactly one placement from "page"
// (non-negative integer, default 1) and "rect" (array, default
// [300, 55, 575, 175]).
//
// Page numbers keep their low 32 bits. Of a rectangle array the first four
// elements are read as signed 64-bit integers; a non-integer element or a
// missing one reads as 0, further elements are ignored.
std::vector<SignaturePlacement> read_placements(const nlohmann::json& doc);

}  // namespace ovlix
