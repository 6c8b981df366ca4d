// An output file that appears whole or not at all: written to a temporary
// file beside the target, flushed to disk and renamed over it. The
// temporary file gets the mode the target would get as a new file (0666
// less the umask), or the mode of the file it replaces. When the rename
// cannot be done (the target is a mount point of its own), the finished
// bytes are copied over the target instead. Until commit() succeeds the
// target is untouched, and an output dropped without commit() leaves no
// temporary file behind.
#pragma once

#include <string>

#include "base/result.h"

namespace ovlix::files {

class AtomicOutput {
 public:
  // Messages: "cannot create a temporary file beside {target}: {reason}",
  // "{target} is a directory".
  static Result<AtomicOutput> create(const std::string& target);

  AtomicOutput() = default;
  AtomicOutput(AtomicOutput&& other) noexcept;
  AtomicOutput& operator=(AtomicOutput&& other) noexcept;
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput();

  int fd() const { return fd_; }
  const std::string& temporary_path() const { return temporary_; }

  // Starts writing back what was written so far, so that the flush in
  // commit() has less left to wait for. Advice only.
  void start_writeback() const;

  // Closes the file and puts it in place; when `durable`, waits first for
  // the disk to hold its bytes and afterwards for the folder to hold the
  // new name. Messages: "cannot write {target}: {reason}".
  Result<void> commit(bool durable = true);

 private:
  void discard();

  int fd_ = -1;
  std::string target_;
  std::string temporary_;
};

}  // namespace ovlix::files
