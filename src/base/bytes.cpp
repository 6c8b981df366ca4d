#include "base/bytes.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

namespace ovlix {

size_t find_bytes(ByteView haystack, std::string_view needle, size_t from) {
  if (needle.empty() || from > haystack.size() || haystack.size() - from < needle.size())
    return npos;
  const auto* begin = reinterpret_cast<const char*>(haystack.data());
  std::string_view text(begin, haystack.size());
  size_t at = text.find(needle, from);
  return at == std::string_view::npos ? npos : at;
}

size_t rfind_bytes(ByteView haystack, std::string_view needle) {
  if (needle.empty() || haystack.size() < needle.size()) return npos;
  // Jump between occurrences of the needle's first byte (memrchr) rather
  // than comparing at every position: signed files end in large streams
  // that hold few of them.
  const auto first = static_cast<unsigned char>(needle[0]);
  size_t limit = haystack.size() - needle.size() + 1;  // candidates lie below
  while (limit > 0) {
    const void* hit = memrchr(haystack.data(), first, limit);
    if (hit == nullptr) return npos;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - haystack.data());
    if (std::memcmp(haystack.data() + at, needle.data(), needle.size()) == 0) return at;
    limit = at;
  }
  return npos;
}

void wipe(void* data, size_t size) {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

}  // namespace ovlix
