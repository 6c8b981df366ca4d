#include "cabi/call_frame.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/utf8.h"

namespace ovlix::cabi {

uint8_t* empty_buffer_placeholder() { return reinterpret_cast<uint8_t*>(uintptr_t{1}); }

namespace {

// Large outputs (a signed copy of a big file) are filled once, straight
// after allocation: backing them with huge pages spares a page fault per
// 4 KiB, which costs more than the copy itself on virtual machines.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeFrom = 4 * kHugePage;

uint8_t* allocate(size_t size) {
  if (size < kHugeFrom) return static_cast<uint8_t*>(std::malloc(size));
  void* data = nullptr;
  // Still a plain allocation as far as free() is concerned.
  if (posix_memalign(&data, kHugePage, size) != 0) return nullptr;
  madvise(data, size - size % kHugePage, MADV_HUGEPAGE);  // advice only
  return static_cast<uint8_t*>(data);
}

}  // namespace

OutBuffer::OutBuffer(size_t size) : size_(size) {
  if (size == 0) return;
  data_ = allocate(size);
  if (data_ == nullptr) throw std::bad_alloc();
}

OutBuffer OutBuffer::copy_of(ByteView bytes) {
  OutBuffer buffer(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.data_, bytes.data(), bytes.size());
  return buffer;
}

OutBuffer OutBuffer::copy_of(const SplitFile& file) {
  OutBuffer buffer(file.size());
  file.copy_to(buffer.data_);
  return buffer;
}

OutBuffer OutBuffer::copy_of(const ByteParts& parts) {
  size_t size = 0;
  for (ByteView part : parts) size += part.size();
  OutBuffer buffer(size);
  uint8_t* at = buffer.data_;
  for (ByteView part : parts) {
    if (part.empty()) continue;
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  return buffer;
}

OutBuffer::OutBuffer(OutBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

OutBuffer& OutBuffer::operator=(OutBuffer&& other) noexcept {
  std::free(data_);
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

OutBuffer::~OutBuffer() { std::free(data_); }

void OutBuffer::deliver(uint8_t** out, size_t* out_len) {
  // Buffers are allocated at their final size, so the allocation is exactly
  // (pointer, length) and ovlix_free needs nothing else. Ownership passes
  // with the pointer; a buffer nobody receives is released here.
  if (out_len != nullptr) *out_len = size_;
  if (out == nullptr) return;
  *out = size_ == 0 ? empty_buffer_placeholder() : data_;
  data_ = nullptr;
  size_ = 0;
}

Result<std::string_view> input_text(const char* text) {
  if (text == nullptr) return std::string_view();
  const std::string_view view(text);
  if (auto fault = utf8_fault(view)) return make_error("utf-8: " + *fault);
  return view;
}

int32_t deliver(Result<OutBuffer>&& outcome, uint8_t** out, size_t* out_len) {
  if (outcome.ok()) {
    outcome.value().deliver(out, out_len);
    return kOk;
  }
  OutBuffer message = OutBuffer::copy_of(as_bytes(outcome.message()));
  message.deliver(out, out_len);
  return kError;
}

int32_t deliver_internal_error(uint8_t** out, size_t* out_len) {
  static constexpr std::string_view kMessage = "internal error";
  auto* data = out == nullptr ? nullptr : static_cast<uint8_t*>(std::malloc(kMessage.size()));
  if (data == nullptr) {
    // Nothing to hand out (no receiver, or no memory left even for this).
    if (out != nullptr) *out = empty_buffer_placeholder();
    if (out_len != nullptr) *out_len = out == nullptr ? kMessage.size() : 0;
    return kInternal;
  }
  std::memcpy(data, kMessage.data(), kMessage.size());
  *out = data;
  if (out_len != nullptr) *out_len = kMessage.size();
  return kInternal;
}

}  // namespace ovlix::cabi
