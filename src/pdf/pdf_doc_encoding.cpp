#include "pdf/pdf_doc_encoding.h"

#include <array>
#include <cstdio>

#include "base/utf8.h"

namespace ovlix::pdf {
namespace {

struct Mapping {
  uint8_t byte;
  char32_t code_point;
};

// The bytes whose character differs from the byte's value in ISO 8859-1.
// Bytes 0x00-0x17 other than tab, line feed and carriage return, 0x7F, 0x9F
// and 0xAD stand for nothing.
constexpr std::array<Mapping, 40> kDifferences = {{
    {0x18, 0x02D8},  // breve
    {0x19, 0x02C7},  // caron
    {0x1A, 0x02C6},  // circumflex
    {0x1B, 0x02D9},  // dot accent
    {0x1C, 0x02DD},  // double acute (hungarumlaut)
    {0x1D, 0x02DB},  // ogonek
    {0x1E, 0x02DA},  // ring
    {0x1F, 0x02DC},  // small tilde
    {0x80, 0x2022},  // bullet
    {0x81, 0x2020},  // dagger
    {0x82, 0x2021},  // double dagger
    {0x83, 0x2026},  // ellipsis
    {0x84, 0x2014},  // em dash
    {0x85, 0x2013},  // en dash
    {0x86, 0x0192},  // florin
    {0x87, 0x2044},  // fraction slash
    {0x88, 0x2039},  // single left angle quotation mark
    {0x89, 0x203A},  // single right angle quotation mark
    {0x8A, 0x2212},  // minus
    {0x8B, 0x2030},  // per mille
    {0x8C, 0x201E},  // double low-9 quotation mark
    {0x8D, 0x201C},  // left double quotation mark
    {0x8E, 0x201D},  // right double quotation mark
    {0x8F, 0x2018},  // left single quotation mark
    {0x90, 0x2019},  // right single quotation mark
    {0x91, 0x201A},  // single low-9 quotation mark
    {0x92, 0x2122},  // trade mark
    {0x93, 0xFB01},  // fi ligature
    {0x94, 0xFB02},  // fl ligature
    {0x95, 0x0141},  // L with stroke
    {0x96, 0x0152},  // OE ligature
    {0x97, 0x0160},  // S with caron
    {0x98, 0x0178},  // Y with diaeresis
    {0x99, 0x017D},  // Z with caron
    {0x9A, 0x0131},  // dotless i
    {0x9B, 0x0142},  // l with stroke
    {0x9C, 0x0153},  // oe ligature
    {0x9D, 0x0161},  // s with caron
    {0x9E, 0x017E},  // z with caron
    {0xA0, 0x20AC},  // euro sign
}};

std::string shown(char32_t code_point, std::string_view utf8_of_it) {
  // Control characters, the no-break space and the soft hyphen would not
  // show in a message.
  const bool invisible =
      code_point < 0x20 || (code_point >= 0x7F && code_point <= 0xA0) || code_point == 0xAD;
  if (!invisible) return "'" + std::string(utf8_of_it) + "'";
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

}  // namespace

std::optional<uint8_t> pdf_doc_byte(char32_t code_point) {
  if (code_point == '\t' || code_point == '\n' || code_point == '\r') {
    return static_cast<uint8_t>(code_point);
  }
  if ((code_point >= 0x20 && code_point <= 0x7E) ||
      (code_point >= 0xA1 && code_point <= 0xFF && code_point != 0xAD)) {
    return static_cast<uint8_t>(code_point);
  }
  for (const Mapping& m : kDifferences) {
    if (m.code_point == code_point) return m.byte;
  }
  return std::nullopt;
}

Result<std::string> to_pdf_doc_encoding(std::string_view utf8) {
  if (!is_valid_utf8(as_bytes(utf8))) return make_error("not UTF-8");
  std::string out;
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t start = at;
    const char32_t code_point = next_code_point(utf8, at);
    const std::optional<uint8_t> byte = pdf_doc_byte(code_point);
    if (!byte) {
      return make_error(shown(code_point, utf8.substr(start, at - start)) + " has no PDFDocEncoding form");
    }
    out.push_back(static_cast<char>(*byte));
  }
  return out;
}

}  // namespace ovlix::pdf
