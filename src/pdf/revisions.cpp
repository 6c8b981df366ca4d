#include "pdf/revisions.h"

#include <algorithm>
#include <optional>
#include <set>

#include "pdf/token_scanner.h"
#include "pdf/xref_reader.h"

namespace ovlix::pdf {
namespace {

// The chain that starts at `start`, when "startxref N %%EOF" closes each
// of its sections.
std::optional<XrefChain::Chain> closed_chain(XrefChain& reader, int64_t start) {
  auto chain = reader.chain(start);
  if (!chain) return std::nullopt;
  for (int64_t offset : chain->sections) {
    if (!reader.section(offset)->close) return std::nullopt;
  }
  return chain;
}

// The revision ends of the chain, or nothing when a section does not read.
std::optional<std::vector<uint64_t>> chain_ends(ByteView pdf) {
  const auto start = last_startxref(pdf);
  if (!start) return std::nullopt;
  XrefChain reader(pdf);
  const auto chain = closed_chain(reader, *start);
  if (!chain) return std::nullopt;
  std::set<uint64_t> ends;
  for (int64_t offset : chain->sections) {
    const XrefSection::Close close = *reader.section(offset)->close;
    // The close names the chain the file had at that point; it ends a
    // revision when all of that chain lies before it.
    const auto named = closed_chain(reader, close.startxref);
    if (!named) continue;
    const auto before = [&](int64_t o) { return static_cast<uint64_t>(o) < close.end; };
    if (std::all_of(named->sections.begin(), named->sections.end(), before) &&
        std::all_of(named->hybrid_streams.begin(), named->hybrid_streams.end(), before)) {
      ends.insert(close.end);
    }
  }
  if (ends.empty()) return std::nullopt;
  return std::vector<uint64_t>(ends.begin(), ends.end());
}

// The byte ranges that stop right after an end-of-file marker (or its
// line end), extended over that line end.
std::vector<uint64_t> range_marker_ends(ByteView pdf, const std::vector<uint64_t>& range_ends) {
  std::set<uint64_t> ends;
  for (uint64_t end : range_ends) {
    if (end > pdf.size()) continue;
    uint64_t marker = end;
    if (marker > 0 && pdf[marker - 1] == '\n') --marker;
    if (marker > 0 && pdf[marker - 1] == '\r') --marker;
    if (marker < 5 || as_text(pdf.subspan(marker - 5, 5)) != "%%EOF") continue;
    uint64_t line_end = marker;
    if (line_end < pdf.size() && pdf[line_end] == '\r') ++line_end;
    if (line_end < pdf.size() && pdf[line_end] == '\n') ++line_end;
    ends.insert(line_end);
  }
  ends.insert(pdf.size());
  return std::vector<uint64_t>(ends.begin(), ends.end());
}

}  // namespace

RevisionMap find_revisions(ByteView pdf, const std::vector<uint64_t>& range_ends) {
  RevisionMap map;
  if (auto ends = chain_ends(pdf)) {
    map.ends = std::move(*ends);
    map.source = "cross_references";
  } else {
    map.ends = range_marker_ends(pdf, range_ends);
    map.source = "signature_ranges";
  }
  // Trailing white space after the last close belongs to the last revision.
  size_t tail = map.ends.back();
  while (tail < pdf.size() && is_white_space(pdf[tail])) ++tail;
  if (tail == pdf.size()) map.ends.back() = pdf.size();
  return map;
}

Coverage coverage_of(const std::vector<uint64_t>& ends, uint64_t file_size, uint64_t covered_end) {
  Coverage c;
  c.revisions = static_cast<int>(ends.size());
  c.covered_end = covered_end;
  c.appended = covered_end <= file_size ? file_size - covered_end : 0;
  c.whole_file = covered_end == file_size;
  for (size_t i = 0; i < ends.size(); ++i) {
    // A range may stop at the marker's line end or just before it.
    if (ends[i] == covered_end || (ends[i] > covered_end && ends[i] - covered_end <= 2 &&
                                   (i == 0 || ends[i - 1] < covered_end))) {
      c.revision = static_cast<int>(i) + 1;
      break;
    }
  }
  if (c.whole_file && c.revision == 0) c.revision = c.revisions;
  return c;
}

}  // namespace ovlix::pdf
