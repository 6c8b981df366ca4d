// The revisions of a file: where each incremental update ends, and which
// revision a signature's byte range covers.
//
// The ends come from the cross-reference chain, not from a search for
// end-of-file markers (which a stream or a string may contain): from the
// last startxref, each section (a classic table with its trailer, or a
// cross-reference stream) is read, its /Prev followed, and the
// "startxref N %%EOF" that closes it located right after it. Such a close
// ends a revision when every section of the chain that starts at N (a
// hybrid file's /XRefStm streams too) lies before it; this leaves out the
// first-page section of a linearized file, whose startxref is 0 or names a
// chain that continues after it. The sections are read where they lie
// (pdf/xref_reader.h), so a file mapped from disk is not read whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace ovlix::pdf {

struct RevisionMap {
  // Offsets just past each revision's "%%EOF" and its line end, in file
  // order; the last is the file's size when only white space follows it.
  std::vector<uint64_t> ends;
  // "cross_references" when the chain was read to its first section;
  // "signature_ranges" when it could not be, and the ends are those byte
  // ranges that stop right after an end-of-file marker (and the file's end).
  std::string source;
};

// `range_ends` are where the signatures' byte ranges end; they are used
// only when the cross-reference chain does not read.
RevisionMap find_revisions(ByteView pdf, const std::vector<uint64_t>& range_ends);

struct Coverage {
  bool whole_file = false;
  int revision = 0;          // 1-based revision that ends where the range ends; 0 when none does
  int revisions = 0;         // how many revisions the file has
  uint64_t covered_end = 0;  // where the byte range ends
  uint64_t appended = 0;     // bytes after it
};

Coverage coverage_of(const std::vector<uint64_t>& ends, uint64_t file_size, uint64_t covered_end);

}  // namespace ovlix::pdf
