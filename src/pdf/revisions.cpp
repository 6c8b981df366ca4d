#include "pdf/revisions.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace ovlix::pdf {
namespace {

bool is_space(uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_delimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
bool is_regular(uint8_t c) { return !is_space(c) && !is_delimiter(c); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Deeper nesting than this is not a cross-reference dictionary.
constexpr int kMaxNesting = 64;
// The last startxref lies in the file's last kilobytes.
constexpr size_t kTailWindow = 2048;

// What a dictionary's top level says, as far as the chain needs it.
struct Dictionary {
  std::map<std::string, int64_t> integers;  // direct integers only
  std::map<std::string, std::string> names;
};

// Reads PDF tokens from a position, without building objects.
class Scanner {
 public:
  Scanner(ByteView pdf, size_t at) : pdf_(pdf), at_(at) {}
  size_t at() const { return at_; }
  bool done() const { return at_ >= pdf_.size(); }

  void skip_space(bool comments = true) {
    while (at_ < pdf_.size()) {
      if (is_space(pdf_[at_])) {
        ++at_;
      } else if (comments && pdf_[at_] == '%') {
        while (at_ < pdf_.size() && pdf_[at_] != '\n' && pdf_[at_] != '\r') ++at_;
      } else {
        break;
      }
    }
  }

  // The keyword at the position (not followed by a regular character).
  bool keyword(std::string_view word) {
    if (at_ + word.size() > pdf_.size() || as_text(pdf_.subspan(at_, word.size())) != word) return false;
    const size_t after = at_ + word.size();
    if (after < pdf_.size() && is_regular(pdf_[after]) && word != "%%EOF") return false;
    at_ = after;
    return true;
  }

  std::optional<int64_t> unsigned_integer() {
    size_t i = at_;
    int64_t value = 0;
    while (i < pdf_.size() && is_digit(pdf_[i]) && i - at_ < 18) value = value * 10 + (pdf_[i++] - '0');
    if (i == at_ || (i < pdf_.size() && is_regular(pdf_[i]))) return std::nullopt;
    at_ = i;
    return value;
  }

  // One object; a dictionary's top-level direct integers and names go to
  // `top` when given.
  bool object(Dictionary* top, int depth = 0, std::optional<int64_t>* integer = nullptr,
              std::string* name = nullptr) {
    if (depth > kMaxNesting) return false;
    skip_space();
    if (done()) return false;
    const uint8_t c = pdf_[at_];
    if (c == '<' && at_ + 1 < pdf_.size() && pdf_[at_ + 1] == '<') return dictionary(top, depth);
    if (c == '<') return skip_past('>');
    if (c == '(') return literal_string();
    if (c == '[') {
      ++at_;
      for (;;) {
        skip_space();
        if (done()) return false;
        if (pdf_[at_] == ']') {
          ++at_;
          return true;
        }
        if (!object(nullptr, depth + 1)) return false;
      }
    }
    if (c == '/') {
      size_t end = at_ + 1;
      while (end < pdf_.size() && is_regular(pdf_[end])) ++end;
      if (name) *name = std::string(as_text(pdf_.subspan(at_, end - at_)));
      at_ = end;
      return true;
    }
    if (is_digit(c)) {
      auto value = unsigned_integer();
      if (!value) return skip_regular();
      // "N G R" is a reference, not an integer.
      const size_t after = at_;
      skip_space();
      if (unsigned_integer()) {
        skip_space();
        if (keyword("R")) return true;
      }
      at_ = after;
      if (integer) *integer = value;
      return true;
    }
    if (is_regular(c)) return skip_regular();
    return false;
  }

 private:
  bool dictionary(Dictionary* top, int depth) {
    at_ += 2;
    for (;;) {
      skip_space();
      if (done()) return false;
      if (pdf_[at_] == '>') {
        if (at_ + 1 < pdf_.size() && pdf_[at_ + 1] == '>') {
          at_ += 2;
          return true;
        }
        return false;
      }
      std::string key;
      if (pdf_[at_] != '/' || !object(nullptr, depth + 1, nullptr, &key)) return false;
      std::optional<int64_t> integer;
      std::string name;
      if (!object(nullptr, depth + 1, &integer, &name)) return false;
      if (top && integer) top->integers[key] = *integer;
      if (top && !name.empty()) top->names[key] = name;
    }
  }

  bool literal_string() {
    int open = 0;
    for (; at_ < pdf_.size(); ++at_) {
      const uint8_t c = pdf_[at_];
      if (c == '\\') {
        ++at_;
      } else if (c == '(') {
        ++open;
      } else if (c == ')' && --open == 0) {
        ++at_;
        return true;
      }
    }
    return false;
  }

  bool skip_past(uint8_t close) {
    while (at_ < pdf_.size() && pdf_[at_] != close) ++at_;
    if (done()) return false;
    ++at_;
    return true;
  }

  bool skip_regular() {
    const size_t start = at_;
    while (at_ < pdf_.size() && is_regular(pdf_[at_])) ++at_;
    return at_ > start;
  }

  ByteView pdf_;
  size_t at_;
};

// One cross-reference section: where the chain goes next, and the
// "startxref N %%EOF" right after it.
struct Section {
  std::optional<int64_t> previous;
  int64_t startxref = -1;
  uint64_t end = 0;  // past "%%EOF" and its line end
};

// "startxref N %%EOF" at the scanner's position.
bool read_close(ByteView pdf, Scanner& in, Section& out) {
  in.skip_space();
  if (!in.keyword("startxref")) return false;
  in.skip_space(false);
  const auto value = in.unsigned_integer();
  if (!value) return false;
  in.skip_space(false);
  if (!in.keyword("%%EOF")) return false;
  size_t end = in.at();
  if (end < pdf.size() && pdf[end] == '\r') ++end;
  if (end < pdf.size() && pdf[end] == '\n') ++end;
  out.startxref = *value;
  out.end = end;
  return true;
}

// A classic section: "xref", subsections of entries, "trailer" and its
// dictionary.
std::optional<Section> read_table(ByteView pdf, Scanner in) {
  if (!in.keyword("xref")) return std::nullopt;
  for (;;) {
    in.skip_space();
    if (in.keyword("trailer")) break;
    const auto first = in.unsigned_integer();
    in.skip_space();
    const auto count = first ? in.unsigned_integer() : std::nullopt;
    if (!count) return std::nullopt;
    for (int64_t i = 0; i < *count; ++i) {
      in.skip_space();
      if (!in.unsigned_integer()) return std::nullopt;
      in.skip_space();
      if (!in.unsigned_integer()) return std::nullopt;
      in.skip_space();
      if (!in.keyword("n") && !in.keyword("f")) return std::nullopt;
    }
  }
  Dictionary trailer;
  if (!in.object(&trailer)) return std::nullopt;
  Section section;
  if (auto prev = trailer.integers.find("/Prev"); prev != trailer.integers.end()) section.previous = prev->second;
  if (!read_close(pdf, in, section)) return std::nullopt;
  return section;
}

// A cross-reference stream: "N G obj", its dictionary (/Length direct, as
// these streams require), the data, "endstream endobj".
std::optional<Section> read_stream(ByteView pdf, Scanner in) {
  if (!in.unsigned_integer()) return std::nullopt;
  in.skip_space();
  if (!in.unsigned_integer()) return std::nullopt;
  in.skip_space();
  if (!in.keyword("obj")) return std::nullopt;
  Dictionary dict;
  if (!in.object(&dict)) return std::nullopt;
  const auto length = dict.integers.find("/Length");
  if (dict.names["/Type"] != "/XRef" || length == dict.integers.end()) return std::nullopt;
  in.skip_space();
  if (!in.keyword("stream")) return std::nullopt;
  size_t data = in.at();
  if (data < pdf.size() && pdf[data] == '\r') ++data;
  if (data < pdf.size() && pdf[data] == '\n') ++data;
  if (length->second < 0 || data + static_cast<uint64_t>(length->second) > pdf.size()) return std::nullopt;
  Scanner after(pdf, data + static_cast<size_t>(length->second));
  after.skip_space();
  if (!after.keyword("endstream")) return std::nullopt;
  after.skip_space();
  if (!after.keyword("endobj")) return std::nullopt;
  Section section;
  if (auto prev = dict.integers.find("/Prev"); prev != dict.integers.end()) section.previous = prev->second;
  if (!read_close(pdf, after, section)) return std::nullopt;
  return section;
}

std::optional<Section> read_section(ByteView pdf, int64_t offset) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= pdf.size()) return std::nullopt;
  Scanner in(pdf, static_cast<size_t>(offset));
  in.skip_space(false);
  if (auto table = read_table(pdf, in)) return table;
  return read_stream(pdf, in);
}

// The value of the file's last startxref.
std::optional<int64_t> last_startxref(ByteView pdf) {
  const size_t window = std::min(pdf.size(), kTailWindow);
  const ByteView tail = pdf.subspan(pdf.size() - window);
  const size_t at = rfind_bytes(tail, "startxref");
  if (at == npos) return std::nullopt;
  Scanner in(pdf, pdf.size() - window + at + 9);
  in.skip_space(false);
  return in.unsigned_integer();
}

// Sections read once each, and the chains they form.
class ChainReader {
 public:
  explicit ChainReader(ByteView pdf) : pdf_(pdf) {}

  const std::optional<Section>& section(int64_t offset) {
    auto it = cache_.find(offset);
    if (it == cache_.end()) it = cache_.emplace(offset, read_section(pdf_, offset)).first;
    return it->second;
  }

  // The offsets of the chain that starts at `start`, newest first (a loop
  // ends it); nothing when one of its sections does not read.
  std::optional<std::vector<int64_t>> chain(int64_t start) {
    std::vector<int64_t> offsets;
    std::set<int64_t> seen;
    for (std::optional<int64_t> at = start; at && seen.insert(*at).second;) {
      const std::optional<Section>& read = section(*at);
      if (!read) return std::nullopt;
      offsets.push_back(*at);
      at = read->previous;
    }
    return offsets;
  }

 private:
  ByteView pdf_;
  std::map<int64_t, std::optional<Section>> cache_;
};

// The revision ends of the chain, or nothing when a section does not read.
std::optional<std::vector<uint64_t>> chain_ends(ByteView pdf) {
  const auto start = last_startxref(pdf);
  if (!start) return std::nullopt;
  ChainReader reader(pdf);
  const auto offsets = reader.chain(*start);
  if (!offsets) return std::nullopt;
  std::set<uint64_t> ends;
  for (int64_t offset : *offsets) {
    const Section section = *reader.section(offset);
    // The close names the chain the file had at that point; it ends a
    // revision when all of that chain lies before it.
    const auto named = reader.chain(section.startxref);
    if (!named) continue;
    const bool all_before = std::all_of(named->begin(), named->end(), [&](int64_t o) {
      return static_cast<uint64_t>(o) < section.end;
    });
    if (all_before) ends.insert(section.end);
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
  while (tail < pdf.size() && is_space(pdf[tail])) ++tail;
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
