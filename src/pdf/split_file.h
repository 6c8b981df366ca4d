// A file made by appending to bytes that stay where they are: the caller's
// input, borrowed, followed by what was written after it. Keeping the two
// apart means the input is copied once, into the one output buffer, however
// many steps the file goes through before that.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace ovlix {

struct SplitFile {
  ByteView head;  // borrowed; empty when the whole file had to be rewritten
  Bytes tail;

  size_t size() const { return head.size() + tail.size(); }
  // The two parts copied to `out`, which has room for size() bytes.
  void copy_to(uint8_t* out) const;
  // The whole file in one buffer.
  Bytes joined() const;
};

// The bytes a signature covers, [0, a) and [b, end) of the file, as views
// into it; a and b are offsets into the whole file and b lies in the tail.
ByteParts covered_parts(const SplitFile& file, uint64_t a, uint64_t b);

}  // namespace ovlix
