/*
 * Maps a regular file for reading, steers which of its pages stay resident, and digests byte
 * ranges on that basis. MappedFile owns the descriptor and the mapping, and both go in reset(),
 * which the destructor and move assignment call. digest_releasing() walks through the parts in
 * windows, calling prefetch() before hashing and release() after it for parts that lie in the
 * mapping.
 */
#include "files/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "crypto/digest_stream.h"

namespace ovlix::files {
namespace {

// Large enough that the per-window system calls cost nothing next to the
// hashing, small enough to stay a sliver of the resident set.
constexpr size_t kWindow = size_t{8} << 20;

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::string reason() { return std::strerror(errno); }

}  // namespace

Result<MappedFile> MappedFile::open(const std::string& path) {
  MappedFile file;
  file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd_ < 0) return make_error("cannot open " + path + ": " + reason());
  if (fstat(file.fd_, &file.info_) != 0) return make_error("cannot open " + path + ": " + reason());
  if (!S_ISREG(file.info_.st_mode)) return make_error(path + " is not a regular file");
  file.size_ = static_cast<size_t>(file.info_.st_size);
  // mmap() refuses a length of 0, so an empty file stays unmapped: data_ is null, bytes() is empty
  // and holds() is false.
  if (file.size_ == 0) return file;
  void* data = mmap(nullptr, file.size_, PROT_READ, MAP_SHARED, file.fd_, 0);
  if (data == MAP_FAILED) return make_error("cannot map " + path + ": " + reason());
  file.data_ = static_cast<uint8_t*>(data);
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      info_(other.info_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    info_ = other.info_;
  }
  return *this;
}

MappedFile::~MappedFile() { reset(); }

void MappedFile::reset() {
  // munmap() needs the length, so size_ is zeroed only afterwards.
  if (data_ != nullptr) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
}

bool MappedFile::holds(ByteView part) const {
  return data_ != nullptr && !part.empty() && part.data() >= data_ && part.data() + part.size() <= data_ + size_;
}

void MappedFile::prefetch(ByteView part) const {
  if (!holds(part)) return;
  const uintptr_t page = page_size();
  // madvise() needs a page-aligned start. With 4096-byte pages, address 5000 & ~4095 gives 4096;
  // the mask relies on the page size being a power of two.
  const uintptr_t start = reinterpret_cast<uintptr_t>(part.data()) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(part.data() + part.size());
#ifdef MADV_POPULATE_READ
  // One call maps the window instead of a page fault per few pages.
  if (madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ) == 0) return;
#endif
  madvise(reinterpret_cast<void*>(start), end - start, MADV_WILLNEED);
}

void MappedFile::release(ByteView part) const {
  if (!holds(part)) return;
  const uintptr_t page = page_size();
  // Rounding down takes in the page that the previous window left: if that one ended at 10000, it
  // released up to 8192, and this one starts at 8192. Earlier bytes on that first page are dropped
  // too, which costs a new page fault if they are read again.
  const uintptr_t start = reinterpret_cast<uintptr_t>(part.data()) & ~(page - 1);
  // The last, partial page may be shared with bytes still to be read: it
  // goes with the whole mapping.
  const uintptr_t end = reinterpret_cast<uintptr_t>(part.data() + part.size()) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

Result<Bytes> digest_releasing(const MappedFile& file, crypto::DigestKind kind, const ByteParts& parts) {
  crypto::DigestStream stream(kind);
  for (ByteView part : parts) {
    const bool mapped = file.holds(part);
    // A 20 MiB part goes through as 8, 8 and 4 MiB; an empty part is skipped.
    for (size_t at = 0; at < part.size(); at += kWindow) {
      const ByteView window = part.subspan(at, std::min(kWindow, part.size() - at));
      if (mapped) file.prefetch(window);
      OVLIX_TRY(stream.update(window));
      if (mapped) file.release(window);
    }
  }
  return stream.finish();
}

}  // namespace ovlix::files
