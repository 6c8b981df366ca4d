// Where each revision of a file ends: the original file and each
// incremental update end with an end-of-file marker ("%%EOF" and its line
// end). A signature covers one revision when its byte range ends there.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"

namespace ovlix::inspect {

struct RevisionEnd {
  uint64_t marker_end = 0;  // just after "%%EOF"
  uint64_t line_end = 0;    // after the line end that follows it, if any
};

// The ends in file order. In a file that was linearized before any update,
// the markers before the end its linearization dictionary states (/L) close
// the first-page section, not a revision, and are left out.
std::vector<RevisionEnd> revision_ends(ByteView pdf);

// /L of the linearization dictionary at the start of the file.
std::optional<uint64_t> linearized_length(ByteView pdf);

// The revision (from 1) that ends at `covered_end`, allowing for the line
// end after the marker; nothing when no revision ends there.
std::optional<int> revision_ending_at(const std::vector<RevisionEnd>& ends, uint64_t covered_end);

}  // namespace ovlix::inspect
