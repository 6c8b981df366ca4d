/*
 * Overwrites the hexadecimal digits of a signature's reserved /Contents string with the CMS, in
 * place. Both entry points share one filling step and differ only in how the string is located. No
 * byte moves, so offsets already recorded in /ByteRange stay right.
 */
#include "fields/embed.h"

#include <cstring>
#include <string>

#include "pdfutil/byte_range.h"

namespace ovlix {

namespace {

Result<void> fill_contents(std::span<uint8_t> pdf, ByteView cms, const ContentsLocation& where) {
  const size_t capacity = where.close - where.open - 1;
  // Two digits per byte: a capacity of 9 takes 4 bytes. This bound also keeps the padding count
  // below from wrapping.
  if (cms.size() > capacity / 2) {
    return make_error("CMS " + std::to_string(cms.size()) + " bytes too big for the " +
                      std::to_string(capacity) + "-hex container (raise contents_size)");
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint8_t* out = pdf.data() + where.open + 1;
  for (uint8_t byte : cms) {
    *out++ = static_cast<uint8_t>(kDigits[byte >> 4]);
    *out++ = static_cast<uint8_t>(kDigits[byte & 0x0F]);
  }
  std::memset(out, '0', capacity - 2 * cms.size());
  return {};
}

}  // namespace

Result<void> embed_cms(std::span<uint8_t> pdf, ByteView cms) {
  OVLIX_TRY_ASSIGN(const ContentsLocation where, locate_contents(pdf));
  return fill_contents(pdf, cms, where);
}

Result<void> embed_cms_at(std::span<uint8_t> pdf, ByteView cms, size_t object_offset) {
  OVLIX_TRY_ASSIGN(const ContentsLocation where, locate_contents_at(pdf, object_offset));
  return fill_contents(pdf, cms, where);
}

}  // namespace ovlix
