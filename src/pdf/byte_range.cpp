/*
 * Fills the two gaps left in a signature dictionary and gathers the bytes a signature covers.
 * Offsets count from the start of the file while the span may begin at `base`, so each access
 * subtracts it. The byte range has to be written before the covered bytes are cut, because its own
 * text is covered; the CMS can follow, since the /Contents string is left out.
 */
#include "pdf/byte_range.h"

#include <cstring>
#include <string>

namespace ovlix {

ByteRange SignaturePlaceholder::byte_range(uint64_t file_size) const {
  // With "<" at 1000, ">" at 17385 and 20000 bytes in all, the result is 0, 1000, 17386, 2614. A
  // `file_size` below b would wrap the subtraction.
  const uint64_t b = contents_close + 1;
  return ByteRange{0, contents_open, b, file_size - b};
}

Result<ByteRange> write_byte_range(std::span<uint8_t> bytes, uint64_t base, uint64_t file_size,
                                   const SignaturePlaceholder& placeholder) {
  const uint64_t open = placeholder.byte_range_open;
  const uint64_t close = placeholder.byte_range_close;
  if (open < base || close <= open || close - base >= bytes.size() || bytes[open - base] != '[' ||
      bytes[close - base] != ']') {
    return make_error("internal: the /ByteRange placeholder is not where the writer put it");
  }
  const ByteRange range = placeholder.byte_range(file_size);
  const std::string text =
      "[0 " + std::to_string(range[1]) + " " + std::to_string(range[2]) + " " + std::to_string(range[3]);
  // The closing bracket is not counted: kByteRangePlaceholder gives 35, so a text of 18 characters
  // gets 17 spaces before the "]".
  const uint64_t width = close - open;
  if (text.size() > width) return make_error("ByteRange placeholder too short");

  uint8_t* target = bytes.data() + (open - base);
  std::memcpy(target, text.data(), text.size());
  std::memset(target + text.size(), ' ', width - text.size());
  target[width] = ']';
  return range;
}

Result<void> write_contents(std::span<uint8_t> bytes, uint64_t base, const SignaturePlaceholder& placeholder,
                            ByteView cms) {
  const uint64_t open = placeholder.contents_open;
  const uint64_t close = placeholder.contents_close;
  if (open < base || close <= open || close - base >= bytes.size() || bytes[open - base] != '<' ||
      bytes[close - base] != '>') {
    return make_error("internal: the /Contents placeholder is not where the writer put it");
  }
  const uint64_t capacity = placeholder.capacity();
  // Each byte takes two digits: 16384 digits hold at most 8192 bytes, and a CMS of 5000 bytes
  // leaves 6384 zeros.
  if (cms.size() > capacity / 2) {
    return make_error("CMS " + std::to_string(cms.size()) + " bytes too big for the " +
                      std::to_string(capacity) + "-hex container (raise contents_size)");
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint8_t* out = bytes.data() + (open - base) + 1;
  for (uint8_t byte : cms) {
    *out++ = static_cast<uint8_t>(kDigits[byte >> 4]);
    *out++ = static_cast<uint8_t>(kDigits[byte & 0x0F]);
  }
  std::memset(out, '0', capacity - 2 * cms.size());
  return {};
}

Bytes cut_to_be_signed(ByteView bytes, const ByteRange& range) {
  // Needs a <= b <= bytes.size(). The last number of the range is not read; the second piece runs
  // to the end of `bytes`.
  const size_t a = static_cast<size_t>(range[1]);
  const size_t b = static_cast<size_t>(range[2]);
  Bytes out;
  out.reserve(a + (bytes.size() - b));
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(a));
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(b), bytes.end());
  return out;
}

}  // namespace ovlix
