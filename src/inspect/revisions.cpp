#include "inspect/revisions.h"

namespace ovlix::inspect {

std::vector<RevisionEnd> revision_ends(ByteView pdf, bool linearized) {
  constexpr std::string_view kMarker = "%%EOF";
  std::vector<RevisionEnd> ends;
  for (size_t at = find_bytes(pdf, kMarker); at != npos;
       at = find_bytes(pdf, kMarker, at + kMarker.size())) {
    RevisionEnd end;
    end.marker_end = at + kMarker.size();
    end.line_end = end.marker_end;
    if (end.line_end < pdf.size() && pdf[end.line_end] == '\r') ++end.line_end;
    if (end.line_end < pdf.size() && pdf[end.line_end] == '\n') ++end.line_end;
    ends.push_back(end);
  }
  if (linearized && ends.size() > 1) ends.erase(ends.begin());
  return ends;
}

std::optional<int> revision_ending_at(const std::vector<RevisionEnd>& ends, uint64_t covered_end) {
  for (size_t i = 0; i < ends.size(); ++i) {
    if (covered_end >= ends[i].marker_end && covered_end <= ends[i].line_end) return static_cast<int>(i + 1);
  }
  return std::nullopt;
}

}  // namespace ovlix::inspect
