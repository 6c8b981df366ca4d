/*
 * Reads cross-reference sections by scanning tokens in the file's bytes. read_xref_section tries a
 * classic table first and a cross-reference stream second; XrefChain caches its results by offset
 * and follows /Prev from one section to the next. last_section_objects starts from last_startxref
 * instead and lists the objects of that one section, taking a table's entries from the scan and
 * leaving a stream's encoded data to QPDF.
 */
#include "pdf/xref_reader.h"

#include <set>
#include <string_view>
#include <utility>

#include <qpdf/QPDF.hh>

#include "pdf/token_scanner.h"

namespace ovlix::pdf {
namespace {

constexpr std::string_view kStartxref = "startxref";
// Where PDF readers look for the last startxref first.
constexpr size_t kTailWindow = 1024;
constexpr char kNoSection[] = "no cross-reference section at startxref";

// "startxref N %%EOF" at the scanner's position.
std::optional<XrefSection::Close> read_close(ByteView pdf, TokenScanner in) {
  // The scanner is a copy, so the caller's position does not move. Comments may be passed over
  // here, but not after the keyword: "%%EOF" itself starts with a percent sign and would be
  // skipped as a comment.
  in.skip_space();
  if (!in.keyword(kStartxref)) return std::nullopt;
  in.skip_space(false);
  const auto value = in.unsigned_integer();
  if (!value) return std::nullopt;
  in.skip_space(false);
  if (!in.keyword("%%EOF")) return std::nullopt;
  size_t end = in.at();
  // Accepts CR, LF or CR LF, so `end` is the first byte after the line end, or the file's size
  // when nothing follows.
  if (end < pdf.size() && pdf[end] == '\r') ++end;
  if (end < pdf.size() && pdf[end] == '\n') ++end;
  return XrefSection::Close{*value, end};
}

// Two unsigned integers, each with the white space after it.
std::optional<std::pair<int64_t, int64_t>> integer_pair(TokenScanner& in) {
  const auto first = in.unsigned_integer();
  if (!first) return std::nullopt;
  in.skip_space();
  const auto second = in.unsigned_integer();
  if (!second) return std::nullopt;
  in.skip_space();
  return std::pair{*first, *second};
}

// An entry whose number or generation does not fit ObjRef is dropped without failing the section.
// The checks must precede the casts, which would otherwise wrap it onto another object's number.
void add_entry(int64_t number, int64_t generation, int64_t offset, std::vector<XrefEntry>* entries) {
  if (entries == nullptr || number > UINT32_MAX || generation > UINT16_MAX) return;
  entries->push_back({ObjRef{static_cast<uint32_t>(number), static_cast<uint16_t>(generation)},
                      static_cast<uint64_t>(offset)});
}

// A classic section: "xref", subsections of entries, "trailer" and its
// dictionary.
std::optional<XrefSection> read_table(ByteView pdf, TokenScanner in, std::vector<XrefEntry>* entries) {
  // Entries are appended while reading, so a failure further on leaves some behind;
  // read_xref_section clears them.
  if (!in.keyword("xref")) return std::nullopt;
  for (;;) {
    in.skip_space();
    if (in.keyword("trailer")) break;
    const auto subsection = integer_pair(in);  // first number, count
    if (!subsection) return std::nullopt;
    const auto [first, count] = *subsection;
    // Numbers run on from `first`: a subsection "5 2" describes objects 5 and 6. A count of 0
    // reads no entries and goes on to the next subsection or the trailer.
    for (int64_t i = 0; i < count; ++i) {
      in.skip_space();
      const auto entry = integer_pair(in);  // offset, generation
      if (!entry) return std::nullopt;
      if (in.keyword("n")) {
        add_entry(first + i, entry->second, entry->first, entries);
      } else if (!in.keyword("f")) {
        return std::nullopt;
      }
    }
  }
  DictionarySummary trailer;
  if (!in.object(&trailer)) return std::nullopt;
  XrefSection section;
  if (auto prev = trailer.integers.find("/Prev"); prev != trailer.integers.end()) section.previous = prev->second;
  if (auto stream = trailer.integers.find("/XRefStm"); stream != trailer.integers.end()) {
    section.hybrid_stream = stream->second;
  }
  section.close = read_close(pdf, in);
  return section;
}

// A cross-reference stream: "N G obj", its dictionary (/Length direct, as
// these streams require), the data, "endstream endobj".
std::optional<XrefSection> read_stream(ByteView pdf, TokenScanner in) {
  XrefSection section;
  section.kind = XrefKind::kStream;
  const auto object = integer_pair(in);
  if (!object || !in.keyword("obj")) return std::nullopt;
  DictionarySummary dict;
  if (!in.object(&dict)) return std::nullopt;
  const auto length = dict.integers.find("/Length");
  // The lookup with [] adds an empty name when /Type is absent, which fails the comparison like a
  // wrong type does.
  if (dict.names["/Type"] != "/XRef" || length == dict.integers.end()) return std::nullopt;
  in.skip_space();
  if (!in.keyword("stream")) return std::nullopt;
  size_t data = in.at();
  // The line end after "stream" is not part of the data, and /Length counts from the byte after
  // it.
  if (data < pdf.size() && pdf[data] == '\r') ++data;
  if (data < pdf.size() && pdf[data] == '\n') ++data;
  // The negative test comes first because the cast would turn such a length into a huge number,
  // and the sum could wrap back into range.
  if (length->second < 0 || data + static_cast<uint64_t>(length->second) > pdf.size()) return std::nullopt;
  // Scanning resumes behind the data, whose bytes could look like tokens. Requiring "endstream"
  // and "endobj" there also confirms /Length.
  TokenScanner after(pdf, data + static_cast<size_t>(length->second));
  after.skip_space();
  if (!after.keyword("endstream")) return std::nullopt;
  after.skip_space();
  if (!after.keyword("endobj")) return std::nullopt;
  section.stream_number = object->first;
  section.stream_generation = object->second;
  if (auto prev = dict.integers.find("/Prev"); prev != dict.integers.end()) section.previous = prev->second;
  section.close = read_close(pdf, after);
  return section;
}

// Big-endian: the bytes 01 02 give 258. A width of 0 gives 0, and the caller keeps widths to 8 or
// less so that the value fits. The cast to uint8_t stops bytes from 0x80 up being sign-extended.
uint64_t read_field(const std::string& data, size_t at, int64_t width) {
  uint64_t value = 0;
  for (int64_t i = 0; i < width; ++i) value = (value << 8) | static_cast<uint8_t>(data[at + static_cast<size_t>(i)]);
  return value;
}

// The type-1 entries (objects written in full) of a cross-reference stream,
// decoded by the object model.
Result<std::vector<XrefEntry>> stream_entries(QPDF& qpdf, const XrefSection& section) {
  // The scanned numbers are 64 bits wide and are checked before being narrowed to the int that
  // getObject takes.
  if (section.stream_number == 0 || section.stream_number > INT32_MAX || section.stream_generation > UINT16_MAX) {
    return make_error(kNoSection);
  }
  QPDFObjectHandle stream =
      qpdf.getObject(static_cast<int>(section.stream_number), static_cast<int>(section.stream_generation));
  if (!stream.isStream() || !stream.getDict().getKey("/Type").isNameAndEquals("/XRef")) return make_error(kNoSection);
  QPDFObjectHandle dict = stream.getDict();
  QPDFObjectHandle w = dict.getKey("/W");
  if (!w.isArray() || w.getArrayNItems() != 3) return make_error(kNoSection);
  int64_t widths[3];
  for (int i = 0; i < 3; ++i) {
    QPDFObjectHandle item = w.getArrayItem(i);
    if (!item.isInteger() || item.getIntValue() < 0 || item.getIntValue() > 8) return make_error(kNoSection);
    widths[i] = item.getIntValue();
  }
  const int64_t row = widths[0] + widths[1] + widths[2];
  // With empty rows `at` would never advance, so the length test below could not end a loop over a
  // huge count.
  if (row == 0) return make_error(kNoSection);
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  QPDFObjectHandle index = dict.getKey("/Index");
  if (index.isArray()) {
    // /Index holds pairs of first number and count; an odd item left at the end is ignored.
    // Without the array, a single run covers 0 up to /Size.
    for (int i = 0; i + 1 < index.getArrayNItems(); i += 2) {
      QPDFObjectHandle first = index.getArrayItem(i), count = index.getArrayItem(i + 1);
      if (!first.isInteger() || !count.isInteger() || first.getIntValue() < 0 || count.getIntValue() < 0) {
        return make_error(kNoSection);
      }
      runs.push_back({static_cast<uint64_t>(first.getIntValue()), static_cast<uint64_t>(count.getIntValue())});
    }
  } else {
    QPDFObjectHandle size = dict.getKey("/Size");
    if (!size.isInteger() || size.getIntValue() < 0) return make_error(kNoSection);
    runs.push_back({0, static_cast<uint64_t>(size.getIntValue())});
  }
  const auto buffer = stream.getStreamData(qpdf_dl_generalized);
  std::string data;
  if (buffer->getSize() != 0) data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  std::vector<XrefEntry> entries;
  size_t at = 0;
  for (const auto& [first, count] : runs) {
    for (uint64_t i = 0; i < count; ++i) {
      // The counts come from the file, so each row is checked against the decoded data before it
      // is read. Bytes left after the last run are ignored.
      if (at + static_cast<size_t>(row) > data.size()) return make_error(kNoSection);
      // A type field of width 0 means type 1. With widths 1 2 1, the row 01 01 00 00 is type 1,
      // offset 256, generation 0.
      const uint64_t type = widths[0] == 0 ? 1 : read_field(data, at, widths[0]);
      const uint64_t field2 = read_field(data, at + static_cast<size_t>(widths[0]), widths[1]);
      const uint64_t field3 = read_field(data, at + static_cast<size_t>(widths[0] + widths[1]), widths[2]);
      at += static_cast<size_t>(row);
      if (type == 1 && first + i <= UINT32_MAX && field3 <= UINT16_MAX) {
        entries.push_back({ObjRef{static_cast<uint32_t>(first + i), static_cast<uint16_t>(field3)}, field2});
      }
    }
  }
  return entries;
}

}  // namespace

std::optional<int64_t> last_startxref(ByteView pdf) {
  // Each wider window reads only what the narrower one did not, and the
  // keyword's length less one beyond, where a keyword may straddle the two.
  size_t searched_from = pdf.size();
  for (size_t window = kTailWindow; searched_from > 0; window *= 2) {
    const size_t begin = window >= pdf.size() ? 0 : pdf.size() - window;
    // In a file of 5000 bytes the first window covers 3976 to 5000 and the second 2952 to 3984.
    // The 8 shared bytes are too few to hold the 9-byte keyword, so no match is found twice.
    const size_t end = std::min(pdf.size(), searched_from + kStartxref.size() - 1);
    const size_t at = rfind_bytes(pdf.subspan(begin, end - begin), kStartxref);
    if (at != npos) {
      TokenScanner in(pdf, begin + at + kStartxref.size());
      in.skip_space(false);
      // The last keyword decides: when no number follows it, the result is empty and earlier
      // keywords are not tried.
      return in.unsigned_integer();
    }
    searched_from = begin;
  }
  return std::nullopt;
}

std::optional<XrefKind> xref_kind_at(ByteView pdf, uint64_t offset) {
  if (offset >= pdf.size()) return std::nullopt;
  size_t p = static_cast<size_t>(offset);
  while (p < pdf.size() && is_white_space(pdf[p])) ++p;
  const std::string_view rest = as_text(pdf.subspan(p, std::min<size_t>(64, pdf.size() - p)));
  if (rest.starts_with("xref")) return XrefKind::kTable;
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  const size_t obj = rest.find("obj");
  // `rest` starts at the number, so this bounds how far "obj" may be from it; in "12 0 obj" it is
  // at index 5.
  if (obj == std::string_view::npos || obj > 24) return std::nullopt;
  return XrefKind::kStream;
}

std::optional<XrefSection> read_xref_section(ByteView pdf, int64_t offset, std::vector<XrefEntry>* entries) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= pdf.size()) return std::nullopt;
  TokenScanner in(pdf, static_cast<size_t>(offset));
  in.skip_space(false);
  // read_table gets its own copy of the scanner, so read_stream starts from the same position
  // after a failed attempt.
  if (auto table = read_table(pdf, in, entries)) return table;
  if (entries != nullptr) entries->clear();
  return read_stream(pdf, in);
}

const std::optional<XrefSection>& XrefChain::section(int64_t offset) {
  auto it = cache_.find(offset);
  // Failed reads are cached too, as empty values. References into a std::map survive later
  // insertions, which chain relies on when it looks up a hybrid stream while still holding `read`.
  if (it == cache_.end()) it = cache_.emplace(offset, read_xref_section(pdf_, offset)).first;
  return it->second;
}

std::optional<XrefChain::Chain> XrefChain::chain(int64_t start) {
  Chain chain;
  std::set<int64_t> seen;
  // `seen` ends a loop without an error: if 900 names 400 and 400 names 900, the chain is 900,
  // 400.
  for (std::optional<int64_t> at = start; at && seen.insert(*at).second;) {
    const std::optional<XrefSection>& read = section(*at);
    if (!read) return std::nullopt;
    chain.sections.push_back(*at);
    if (read->hybrid_stream) {
      const std::optional<XrefSection>& hybrid = section(*read->hybrid_stream);
      // The hybrid stream is recorded beside its table; its own /Prev is not followed.
      if (hybrid && hybrid->kind == XrefKind::kStream) chain.hybrid_streams.push_back(*read->hybrid_stream);
    }
    at = read->previous;
  }
  return chain;
}

Result<std::vector<XrefEntry>> last_section_objects(QPDF& qpdf, ByteView pdf) {
  const std::optional<int64_t> start = last_startxref(pdf);
  std::vector<XrefEntry> entries;
  // For a stream section `entries` comes back empty, and stream_entries builds the list instead.
  const std::optional<XrefSection> section = start ? read_xref_section(pdf, *start, &entries) : std::nullopt;
  if (!section) return make_error(kNoSection);
  if (section->kind == XrefKind::kTable) return entries;
  return stream_entries(qpdf, *section);
}

}  // namespace ovlix::pdf
