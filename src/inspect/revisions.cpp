/*
 * Finds where a file's revisions end by scanning its raw bytes, without parsing objects.
 * revision_ends collects the markers in file order and uses linearized_length to decide which
 * leading ones to drop. revision_ending_at turns an offset into a position in that list, so it
 * needs the list in the order revision_ends gave it.
 */
#include "inspect/revisions.h"

#include <algorithm>

namespace ovlix::inspect {
namespace {

// The linearization dictionary is the first object, within the file's
// first kilobyte.
constexpr size_t kLinearizationWindow = 1024;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<uint64_t> linearized_length(ByteView pdf) {
  const ByteView head = pdf.first(std::min(pdf.size(), kLinearizationWindow));
  const size_t dict = find_bytes(head, "/Linearized");
  if (dict == npos) return std::nullopt;
  // The search starts past the slash of "/Linearized", and a key such as "/Length" is passed over
  // because a letter follows the "/L".
  for (size_t at = find_bytes(head, "/L", dict + 1); at != npos; at = find_bytes(head, "/L", at + 2)) {
    size_t i = at + 2;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\n' || head[i] == '\r' || head[i] == '\t')) ++i;
    // "/Linearized" itself, or another key starting with L.
    if (i == at + 2 && i < head.size() && !is_digit(head[i])) continue;
    uint64_t value = 0;
    size_t digits = 0;
    // Stopping at 18 digits keeps the value below 10^18, which a uint64_t holds without overflow.
    for (; i < head.size() && is_digit(head[i]) && digits < 18; ++i, ++digits) value = value * 10 + (head[i] - '0');
    if (digits > 0) return value;
  }
  return std::nullopt;
}

std::vector<RevisionEnd> revision_ends(ByteView pdf) {
  constexpr std::string_view kMarker = "%%EOF";
  std::vector<RevisionEnd> ends;
  for (size_t at = find_bytes(pdf, kMarker); at != npos;
       at = find_bytes(pdf, kMarker, at + kMarker.size())) {
    RevisionEnd end;
    end.marker_end = at + kMarker.size();
    end.line_end = end.marker_end;
    // For a marker at offset 100, marker_end is 105; line_end is 107 after CR LF, 106 after one of
    // the two, 105 after neither.
    if (end.line_end < pdf.size() && pdf[end.line_end] == '\r') ++end.line_end;
    if (end.line_end < pdf.size() && pdf[end.line_end] == '\n') ++end.line_end;
    ends.push_back(end);
  }
  // A linearized original ends at its stated length; the markers before
  // that close its first-page section.
  if (const std::optional<uint64_t> length = linearized_length(pdf)) {
    auto original_end = std::find_if(ends.begin(), ends.end(), [&](const RevisionEnd& end) {
      return *length >= end.marker_end && *length <= end.line_end;
    });
    // With marker ends at 600 and 9005, a line feed after the second and /L 9006, the first is
    // dropped and the second becomes revision 1. When no marker matches /L, the list stays whole.
    if (original_end != ends.end()) ends.erase(ends.begin(), original_end);
  }
  return ends;
}

std::optional<int> revision_ending_at(const std::vector<RevisionEnd>& ends, uint64_t covered_end) {
  for (size_t i = 0; i < ends.size(); ++i) {
    // Both bounds are included, so a range that stops before, within or after a CR LF matches the
    // same revision.
    if (covered_end >= ends[i].marker_end && covered_end <= ends[i].line_end) return static_cast<int>(i + 1);
  }
  return std::nullopt;
}

}  // namespace ovlix::inspect
