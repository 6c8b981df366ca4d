// A regular file mapped read-only, whole, so that the PDF reader can take it
// as bytes while only the pages it actually reads become resident. Pages a
// caller has finished with are let go (release), which keeps a pass over a
// large file from growing the process's resident set by the file's size.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/openssl_support.h"

namespace ovlix::files {

class MappedFile {
 public:
  // Messages: "cannot open {path}: {reason}", "{path} is not a regular
  // file", "cannot map {path}: {reason}".
  static Result<MappedFile> open(const std::string& path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  ByteView bytes() const { return {data_, size_}; }
  int fd() const { return fd_; }
  const struct stat& info() const { return info_; }

  // Whether `part` lies inside the mapping.
  bool holds(ByteView part) const;
  // Reads ahead the whole pages under `part` in one call, where the kernel
  // can; advice only.
  void prefetch(ByteView part) const;
  // Drops the whole pages under `part` from the process; they stay in the
  // page cache and come back on the next read.
  void release(ByteView part) const;

 private:
  void reset();

  int fd_ = -1;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  struct stat info_ {};
};

// The digest of `parts` taken in order; the stretches that lie in `file` are
// read ahead and let go a window at a time, so that hashing a mapped file
// keeps only one window resident.
Result<Bytes> digest_releasing(const MappedFile& file, crypto::DigestKind kind, const ByteParts& parts);

}  // namespace ovlix::files
