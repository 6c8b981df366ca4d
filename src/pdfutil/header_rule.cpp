/*
 * Searches forward for repeated headers and overwrites each in place, so that no byte offset in
 * the file moves.
 */
#include "pdfutil/header_rule.h"

#include <algorithm>
#include <cstring>

namespace ovlix {

void blank_stray_headers(std::span<uint8_t> bytes, size_t from) {
  constexpr std::string_view header = "%PDF-1.";
  constexpr size_t kBlankWidth = 8;
  size_t at = from;
  while ((at = find_bytes(bytes, header, at)) != npos) {
    // Normally 8; it is 7 when the match ends exactly at the end of the buffer, where no version
    // digit follows.
    const size_t width = std::min(kBlankWidth, bytes.size() - at);
    bytes[at] = '%';
    std::memset(bytes.data() + at + 1, ' ', width - 1);
    at += width;
  }
}

}  // namespace ovlix
