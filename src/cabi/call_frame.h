// The frame shared by every exported operation: taking byte and text
// arguments, delivering a result or a message in a caller-owned buffer, and
// the guard that keeps every unexpected failure inside the library.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/split_file.h"

namespace ovlix::cabi {

enum Status : int32_t { kOk = 0, kError = 1, kInternal = 2 };

// A malloc-owned byte buffer on its way to the caller, who releases it with
// ovlix_free. Allocation failure throws std::bad_alloc (caught by the guard).
class OutBuffer {
 public:
  OutBuffer() = default;
  explicit OutBuffer(size_t size);
  static OutBuffer copy_of(ByteView bytes);
  static OutBuffer copy_of(const SplitFile& file);
  static OutBuffer copy_of(const ByteParts& parts);
  OutBuffer(OutBuffer&& other) noexcept;
  OutBuffer& operator=(OutBuffer&& other) noexcept;
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;
  ~OutBuffer();

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  std::span<uint8_t> span() { return {data_, size_}; }

  // Writes pointer and length to the out-parameters that are not null and
  // gives up ownership. An empty buffer goes out as (placeholder, 0).
  void deliver(uint8_t** out, size_t* out_len);

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The non-null pointer reported with every empty buffer; never dereferenced.
uint8_t* empty_buffer_placeholder();

// A byte argument: a null pointer is the empty input whatever the length.
inline ByteView input_bytes(const uint8_t* data, size_t size) {
  return data == nullptr ? ByteView() : ByteView(data, size);
}

// A text argument: null is "", otherwise it must be UTF-8 ("utf-8: {}").
Result<std::string_view> input_text(const char* text);

// Delivers an operation's outcome: the result (status 0) or its message
// (status 1).
int32_t deliver(Result<OutBuffer>&& outcome, uint8_t** out, size_t* out_len);

// Delivers the 14 bytes "internal error" with status 2.
int32_t deliver_internal_error(uint8_t** out, size_t* out_len);

// Runs `body` (returning Result<OutBuffer>) so that nothing it throws
// reaches the caller.
template <typename Body>
int32_t guarded(uint8_t** out, size_t* out_len, Body&& body) noexcept {
  try {
    return deliver(body(), out, out_len);
  } catch (...) {
    return deliver_internal_error(out, out_len);
  }
}

}  // namespace ovlix::cabi
