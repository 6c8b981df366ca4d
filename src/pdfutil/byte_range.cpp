/*
 * Fills in a signature's /ByteRange placeholder and extracts the bytes that range covers. The
 * public functions differ in how they find /ByteRange, as the last one in the buffer or the first
 * from an object's offset; contents_after then finds the /Contents string whose span is left out.
 * Finalizing overwrites the placeholder in place and keeps the buffer's length, so offsets found
 * earlier stay valid.
 */
#include "pdfutil/byte_range.h"

#include <cstring>
#include <string>

namespace ovlix {
namespace {

bool is_skippable_space(uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; }

}  // namespace

namespace {

// The hexadecimal /Contents string after the /ByteRange at `byte_range`:
// the first /Contents followed by "<" (not "<<"), passing over references
// ("/Contents 7 0 R") and dictionaries.
Result<ContentsLocation> contents_after(ByteView bytes, size_t byte_range) {
  // The search runs forward only, so /Contents has to stand after /ByteRange. The location
  // returned points at the angle brackets themselves.
  constexpr std::string_view key = "/Contents";
  size_t at = byte_range;
  while ((at = find_bytes(bytes, key, at)) != npos) {
    size_t p = at + key.size();
    while (p < bytes.size() && is_skippable_space(bytes[p])) ++p;
    if (p < bytes.size() && bytes[p] == '<' && !(p + 1 < bytes.size() && bytes[p + 1] == '<')) {
      const size_t close = find_bytes(bytes, ">", p + 1);
      if (close == npos) return make_error(">");
      return ContentsLocation{p, close};
    }
    at += key.size();
  }
  return make_error("no /Contents");
}

// `base` is the file offset of bytes[0], and `bytes` must run to the end of the file for the last
// length to be right. Every check comes before the first write, so a failure leaves the buffer
// unchanged.
Result<FinalizedRange> finalize_after(std::span<uint8_t> bytes, size_t byte_range, uint64_t base) {
  const size_t open_bracket = find_bytes(bytes, "[", byte_range);
  if (open_bracket == npos) return make_error("[");
  const size_t close_bracket = find_bytes(bytes, "]", open_bracket);
  if (close_bracket == npos) return make_error("]");
  const size_t width = close_bracket - open_bracket;

  OVLIX_TRY_ASSIGN(const ContentsLocation contents, contents_after(bytes, byte_range));
  const uint64_t a = base + contents.open;
  const uint64_t b = base + contents.close + 1;
  // With base 1000, 500 bytes and brackets at 100 and 299, a is 1100, b is 1300 and c is 200. The
  // gap from a to b includes both angle brackets.
  const uint64_t c = base + bytes.size() - b;
  const std::string text =
      "[0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
  if (text.size() > width) return make_error("ByteRange placeholder too short");

  uint8_t* target = bytes.data() + open_bracket;
  std::memcpy(target, text.data(), text.size());
  // Blanks fill the unused width, so the closing bracket stays where it was: 16 characters of text
  // in a width of 40 leave 24 blanks.
  std::memset(target + text.size(), ' ', width - text.size());
  target[width] = ']';
  return FinalizedRange{contents.open, contents.close, ByteRange{0, a, b, c}};
}

}  // namespace

Result<ContentsLocation> locate_contents(ByteView bytes) {
  const size_t byte_range = rfind_bytes(bytes, "/ByteRange");
  if (byte_range == npos) return make_error("no /ByteRange");
  return contents_after(bytes, byte_range);
}

Result<FinalizedRange> finalize_byte_range(std::span<uint8_t> bytes, uint64_t base) {
  const size_t byte_range = rfind_bytes(bytes, "/ByteRange");
  if (byte_range == npos) return make_error("no /ByteRange");
  return finalize_after(bytes, byte_range, base);
}

Result<ContentsLocation> locate_contents_at(ByteView bytes, size_t object_offset) {
  const size_t byte_range = find_bytes(bytes, "/ByteRange", object_offset);
  if (byte_range == npos) return make_error("no /ByteRange");
  return contents_after(bytes, byte_range);
}

Result<FinalizedRange> finalize_byte_range_at(std::span<uint8_t> bytes, size_t object_offset) {
  const size_t byte_range = find_bytes(bytes, "/ByteRange", object_offset);
  if (byte_range == npos) return make_error("no /ByteRange");
  return finalize_after(bytes, byte_range, 0);
}

// Joins what lies before and after the gap. The range must hold offsets into `bytes` itself, with
// a no greater than b and b within the buffer; neither is checked here.
Bytes cut_to_be_signed(ByteView bytes, const ByteRange& range) {
  const size_t a = static_cast<size_t>(range[1]);
  const size_t b = static_cast<size_t>(range[2]);
  Bytes out;
  out.reserve(a + (bytes.size() - b));
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(a));
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(b), bytes.end());
  return out;
}

}  // namespace ovlix
