/*
 * Lists the objects that the newest cross-reference section places at a byte offset of their own.
 * last_section_objects finds the section through startxref and hands it to read_table or
 * read_stream, depending on its form. Both return the same kind of entries, pass over free
 * objects, and do not follow /Prev, so objects named just in older sections are absent. Failures
 * found here share one message, whichever check failed.
 */
#include "pdf/last_update.h"

#include <charconv>

#include "pdf/xref_position.h"

namespace ovlix::pdf {
namespace {

constexpr char kNoSection[] = "no cross-reference section at startxref";

// Whitespace-separated words of a classic table, read forward with bounds.
class WordReader {
 public:
  // `at` must not lie past the end of `bytes`, or the unsigned subtraction in remaining() wraps.
  WordReader(ByteView bytes, size_t at) : bytes_(bytes), at_(at) {}

  // At the end of the bytes the word is empty. to_number refuses an empty word, which is what ends
  // the loops of read_table on a table that is cut short.
  std::string_view next() {
    while (at_ < bytes_.size() && is_space(bytes_[at_])) ++at_;
    const size_t start = at_;
    while (at_ < bytes_.size() && !is_space(bytes_[at_])) ++at_;
    return as_text(bytes_.subspan(start, at_ - start));
  }
  std::string_view peek() {
    const size_t saved = at_;
    const std::string_view word = next();
    at_ = saved;
    return word;
  }
  size_t remaining() const { return bytes_.size() - at_; }

 private:
  static bool is_space(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }
  ByteView bytes_;
  size_t at_;
};

// The whole word has to be decimal digits that fit 64 bits: "0000000017" gives 17, while "12a",
// "-1" and "" fail. `value` may have been changed even then, so it counts only on true.
bool to_number(std::string_view word, uint64_t* value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

Result<std::vector<SectionEntry>> read_table(ByteView bytes, uint64_t offset) {
  WordReader words(bytes, static_cast<size_t>(offset));
  if (words.next() != "xref") return make_error(kNoSection);
  std::vector<SectionEntry> entries;
  while (words.peek() != "trailer") {
    uint64_t first = 0, count = 0;
    if (!to_number(words.next(), &first) || !to_number(words.next(), &count)) return make_error(kNoSection);
    // An entry takes at least 18 bytes ("O G n" with single spaces).
    if (count > words.remaining() / 6) return make_error(kNoSection);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t object_offset = 0, generation = 0;
      if (!to_number(words.next(), &object_offset) || !to_number(words.next(), &generation)) {
        return make_error(kNoSection);
      }
      const std::string_view type = words.next();
      // A subsection "6 2" with entries "0000000100 00000 n" and "0000000000 65535 f" yields
      // object 6 at offset 100 and nothing for 7. An "n" entry whose numbers do not fit an ObjRef
      // is dropped without failing the table.
      if (type == "n" && first + i <= UINT32_MAX && generation <= UINT16_MAX) {
        entries.push_back({ObjRef{static_cast<uint32_t>(first + i), static_cast<uint16_t>(generation)},
                           object_offset});
      } else if (type != "f" && type != "n") {
        return make_error(kNoSection);
      }
    }
  }
  return entries;
}

// Big-endian: the bytes 01 2C give 300. A width of 0 reads nothing and gives 0; widths above 8
// would shift the first bytes out. The caller checks that the bytes are there.
uint64_t read_field(const std::string& data, size_t at, int64_t width) {
  uint64_t value = 0;
  for (int64_t i = 0; i < width; ++i) value = (value << 8) | static_cast<uint8_t>(data[at + static_cast<size_t>(i)]);
  return value;
}

Result<std::vector<SectionEntry>> read_stream(QPDF& qpdf, ByteView bytes, uint64_t offset) {
  WordReader words(bytes, static_cast<size_t>(offset));
  uint64_t number = 0, generation = 0;
  // The section has to open with an object header such as "12 0 obj". The number is held to
  // INT32_MAX because QPDF takes it as an int.
  if (!to_number(words.next(), &number) || !to_number(words.next(), &generation) || words.next() != "obj" ||
      number == 0 || number > INT32_MAX || generation > UINT16_MAX) {
    return make_error(kNoSection);
  }
  QPDFObjectHandle stream = qpdf.getObject(static_cast<int>(number), static_cast<int>(generation));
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
  // Rows of no bytes would never use up the data, so the check that stops a huge count below could
  // not work.
  if (row == 0) return make_error(kNoSection);
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  QPDFObjectHandle index = dict.getKey("/Index");
  if (index.isArray()) {
    // /Index holds pairs of first number and count; a last element without a partner is ignored.
    // Without /Index the rows cover the numbers from 0 up to /Size.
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
  // An empty buffer may have no memory behind it, so its pointer is left alone.
  if (buffer->getSize() != 0) data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  std::vector<SectionEntry> entries;
  size_t at = 0;
  for (const auto& [first, count] : runs) {
    for (uint64_t i = 0; i < count; ++i) {
      // This also bounds the counts, which come from the file unchecked: a count beyond the data
      // fails at the first missing row.
      if (at + static_cast<size_t>(row) > data.size()) return make_error(kNoSection);
      // A type column of width 0 means type 1. With widths 1, 2, 1 the row 01 01 2C 00 reads as
      // type 1, offset 300, generation 0.
      const uint64_t type = widths[0] == 0 ? 1 : read_field(data, at, widths[0]);
      const uint64_t field2 = read_field(data, at + static_cast<size_t>(widths[0]), widths[1]);
      const uint64_t field3 = read_field(data, at + static_cast<size_t>(widths[0] + widths[1]), widths[2]);
      at += static_cast<size_t>(row);
      // Other types have no offset of their own: type 0 is free and type 2 lies inside an object
      // stream.
      if (type == 1 && first + i <= UINT32_MAX && field3 <= UINT16_MAX) {
        entries.push_back({ObjRef{static_cast<uint32_t>(first + i), static_cast<uint16_t>(field3)}, field2});
      }
    }
  }
  return entries;
}

}  // namespace

Result<std::vector<SectionEntry>> last_section_objects(QPDF& qpdf, ByteView bytes) {
  const std::optional<uint64_t> offset = startxref_offset(bytes);
  // A missing startxref and an offset that leads to no known section both leave `kind` empty, so
  // one test covers them and *offset is read only when set.
  const std::optional<XrefKind> kind = offset ? xref_kind_at(bytes, *offset) : std::nullopt;
  if (!kind) return make_error(kNoSection);
  if (*kind == XrefKind::kTable) return read_table(bytes, *offset);
  return read_stream(qpdf, bytes, *offset);
}

}  // namespace ovlix::pdf
