/*
 * Puts a borrowed head and an owned tail together as one file, or hands out views of the covered
 * bytes without copying.
 */
#include "pdf/split_file.h"

#include <cstring>

namespace ovlix {

void SplitFile::copy_to(uint8_t* out) const {
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!head.empty()) std::memcpy(out, head.data(), head.size());
  if (!tail.empty()) std::memcpy(out + head.size(), tail.data(), tail.size());
}

Bytes SplitFile::joined() const {
  Bytes out;
  out.reserve(size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

ByteParts covered_parts(const SplitFile& file, uint64_t a, uint64_t b) {
  const ByteView tail(file.tail);
  const size_t base = file.head.size();
  ByteParts parts;
  if (a <= base) {
    parts.push_back(file.head.first(static_cast<size_t>(a)));
  } else {
    parts.push_back(file.head);
    // With a head of 100 bytes, a = 130 takes the whole head and 30 bytes of tail.
    parts.push_back(tail.first(static_cast<size_t>(a) - base));
  }
  parts.push_back(tail.subspan(static_cast<size_t>(b) - base));
  return parts;
}

}  // namespace ovlix
