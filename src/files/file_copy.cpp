/*
 * Copies the first bytes of one open file to another and writes buffers at given offsets.
 * copy_prefix() lets the kernel copy and hands over to copy_by_reading() once that is refused,
 * which in turn writes through write_at(). They pass explicit offsets, so neither descriptor's
 * file position matters or moves.
 */
#include "files/file_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace ovlix::files {
namespace {

std::string reason() { return std::strerror(errno); }

// The kernel refuses the in-kernel copy for these pairs of files; anything
// else is a real failure.
bool copy_unsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

Result<void> copy_by_reading(int from, int to, uint64_t done, uint64_t length) {
  std::vector<uint8_t> buffer(size_t{1} << 20);
  while (done < length) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - done));
    const ssize_t n = pread(from, buffer.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error("copy: " + reason());
    if (n == 0) return make_error("copy: the input shrank while it was read");
    // pread() may return less than asked for, so n bytes are written, not want, and the next round
    // starts right behind them.
    OVLIX_TRY(write_at(to, buffer.data(), static_cast<size_t>(n), done));
    done += static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace

Result<void> copy_prefix(int from, int to, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    loff_t in_offset = static_cast<loff_t>(done);
    loff_t out_offset = static_cast<loff_t>(done);
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - done, uint64_t{1} << 30));
    const ssize_t n = copy_file_range(from, &in_offset, to, &out_offset, chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // The refusal may come after some chunks went through, so done is handed on: refused at 1 GiB
    // of 3 GiB, the loop copies only the last 2 GiB.
    if (n < 0 && copy_unsupported(errno)) return copy_by_reading(from, to, done, length);
    if (n < 0) return make_error("copy: " + reason());
    if (n == 0) return make_error("copy: the input shrank while it was read");
    done += static_cast<uint64_t>(n);
  }
  return {};
}

Result<void> write_at(int fd, const uint8_t* bytes, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    // A short write resumes at the first unwritten byte.
    const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error("write: " + reason());
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace ovlix::files
