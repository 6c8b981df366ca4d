// The revisions of a file: where each incremental update ends, and which
// revision a signature's byte range covers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace ovlix::verify {

// The offsets just past each "%%EOF" marker (and its line end) in file
// order: the ends of the file's revisions. The last is the file's size when
// nothing but white space follows the last marker.
std::vector<uint64_t> revision_ends(ByteView pdf);

struct Coverage {
  bool whole_file = false;
  int revision = 0;          // 1-based revision that ends where the range ends; 0 when none does
  int revisions = 0;         // how many revisions the file has
  uint64_t covered_end = 0;  // where the byte range ends
  uint64_t appended = 0;     // bytes after it
};

Coverage coverage_of(const std::vector<uint64_t>& ends, uint64_t file_size, uint64_t covered_end);

}  // namespace ovlix::verify
