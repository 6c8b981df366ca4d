// Copying bytes between open files inside the kernel: copy_file_range,
// which shares the extents where the filesystem can (a reflink) and copies
// in the page cache elsewhere, with a plain read and write loop when the
// two files cannot take it (different filesystems on older kernels, special
// files).
#pragma once

#include <cstdint>

#include "base/result.h"

namespace ovlix::files {

// Copies `length` bytes from offset 0 of `from` to offset 0 of `to`.
// Message: "copy: {reason}", or "copy: the input shrank while it was read".
Result<void> copy_prefix(int from, int to, uint64_t length);

// Writes all of `bytes` at `offset`. Message: "write: {reason}".
Result<void> write_at(int fd, const uint8_t* bytes, size_t size, uint64_t offset);

}  // namespace ovlix::files
