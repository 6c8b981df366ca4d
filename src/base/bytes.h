// Byte strings used throughout the library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovlix {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
// Pieces taken in order as one sequence of bytes (a signed file without its
// placeholder, say), so that it can be hashed where it lies.
using ByteParts = std::vector<ByteView>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline Bytes to_bytes(ByteView view) { return Bytes(view.begin(), view.end()); }

// Finds needle in haystack at or after `from`; returns npos when absent.
size_t find_bytes(ByteView haystack, std::string_view needle, size_t from = 0);
// Finds the last occurrence of needle; npos when absent.
size_t rfind_bytes(ByteView haystack, std::string_view needle);

constexpr size_t npos = static_cast<size_t>(-1);

// Overwrites with zeros in a way the compiler may not drop.
void wipe(void* data, size_t size);
inline void wipe(Bytes& bytes) { wipe(bytes.data(), bytes.size()); }

// A byte vector that is wiped before its memory is released.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBytes& operator=(SecretBytes other) noexcept {
    wipe(bytes_);
    bytes_ = std::move(other.bytes_);
    return *this;
  }
  ~SecretBytes() { wipe(bytes_); }

  const Bytes& bytes() const { return bytes_; }
  ByteView view() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace ovlix
