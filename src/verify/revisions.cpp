/*
 * Finds where revisions end by scanning for end-of-file markers, then matches the end of a
 * signature's byte range against that list, which coverage_of needs in ascending order.
 */
#include "verify/revisions.h"

namespace ovlix::verify {

std::vector<uint64_t> revision_ends(ByteView pdf) {
  std::vector<uint64_t> ends;
  size_t at = 0;
  while ((at = find_bytes(pdf, "%%EOF", at)) != npos) {
    size_t end = at + 5;
    // Takes CR, LF or CRLF: a marker at offset 100 followed by CRLF ends at 107.
    if (end < pdf.size() && pdf[end] == '\r') ++end;
    if (end < pdf.size() && pdf[end] == '\n') ++end;
    ends.push_back(end);
    at = end;
  }
  // Trailing white space after the last marker belongs to the last revision.
  if (!ends.empty()) {
    size_t tail = ends.back();
    while (tail < pdf.size() && (pdf[tail] == ' ' || pdf[tail] == '\r' || pdf[tail] == '\n' ||
                                 pdf[tail] == '\t' || pdf[tail] == 0)) {
      ++tail;
    }
    if (tail == pdf.size()) ends.back() = pdf.size();
  }
  return ends;
}

Coverage coverage_of(const std::vector<uint64_t>& ends, uint64_t file_size, uint64_t covered_end) {
  Coverage c;
  c.revisions = static_cast<int>(ends.size());
  c.covered_end = covered_end;
  c.appended = covered_end <= file_size ? file_size - covered_end : 0;
  c.whole_file = covered_end == file_size;
  // With a first end of 107, a range ending at 105 matches revision 1, while one ending at 104 is
  // 3 bytes short and does not.
  for (size_t i = 0; i < ends.size(); ++i) {
    // A range may stop at the marker's line end or just before it.
    if (ends[i] == covered_end || (ends[i] > covered_end && ends[i] - covered_end <= 2 &&
                                   (i == 0 || ends[i - 1] < covered_end))) {
      c.revision = static_cast<int>(i) + 1;
      break;
    }
  }
  // Reached when other bytes follow the last marker; without markers the revision stays 0.
  if (c.whole_file && c.revision == 0) c.revision = c.revisions;
  return c;
}

}  // namespace ovlix::verify
