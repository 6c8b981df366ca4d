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
  std::string_view text(reinterpret_cast<const char*>(haystack.data()), haystack.size());
  size_t at = text.rfind(needle);
  return at == std::string_view::npos ? npos : at;
}

void wipe(void* data, size_t size) {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

}  // namespace ovlix
