/*
 * Writes a file's new contents under a temporary name and swaps them in with one rename. create()
 * settles the target, opens the temporary file beside it and sets its mode; the caller then writes
 * through fd(), and commit() flushes and renames, or copies when the rename is refused. An open
 * descriptor and a non-empty temporary name mark an unfinished output, and discard() uses both to
 * clean up after a drop, a move assignment or a failure.
 */
#include "files/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "files/file_copy.h"

namespace ovlix::files {
namespace {

std::string reason() { return std::strerror(errno); }

// A symbolic link is followed: the file it names is the one replaced, and
// the link stays.
std::string resolved_target(const std::string& target) {
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
  char* real = realpath(target.c_str(), nullptr);
  if (real == nullptr) return target;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(8, 'x');
  // sizeof counts the closing NUL, so the index runs over 37 - 1 = 36 characters.
  for (char& c : suffix) c = kLetters[generator() % (sizeof(kLetters) - 1)];
  return suffix;
}

// Copies the finished temporary file over the target, for a target that
// cannot be renamed over.
Result<void> copy_over(int from, const std::string& target, uint64_t size, bool durable) {
  const int to = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (to < 0) return make_error("cannot write " + target + ": " + reason());
  Result<void> copied = copy_prefix(from, to, size);
  if (copied.ok() && durable && fsync(to) != 0) copied = make_error("fsync: " + reason());
  close(to);
  if (!copied.ok()) return make_error("cannot write " + target + ": " + copied.message());
  return {};
}

}  // namespace

Result<AtomicOutput> AtomicOutput::create(const std::string& target) {
  AtomicOutput output;
  output.target_ = resolved_target(target);
  struct stat existing {};
  const bool replaces = stat(output.target_.c_str(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) return make_error(target + " is a directory");

  // The temporary file must sit in the target's directory, since rename() does not cross
  // filesystems. For "/srv/out.pdf" a candidate looks like "/srv/.out.pdf.k3x9a0bq.tmp".
  const std::string prefix = directory_of(output.target_) + "/." + base_name_of(output.target_) + ".";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate = prefix + random_suffix() + ".tmp";
    // 0666 less the umask: the mode a new file gets from open() itself.
    const int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL makes a taken name fail with EEXIST, so an existing file is never opened; a new
    // suffix is drawn instead, for up to 16 attempts.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return make_error("cannot create a temporary file beside " + target + ": " + reason());
    output.fd_ = fd;
    output.temporary_ = candidate;
    break;
  }
  if (output.fd_ < 0) return make_error("cannot create a temporary file beside " + target + ": " + reason());
  // fchmod() is not subject to the umask, unlike the mode given to open(). The mask strips the
  // file type: 0100664 & 07777 gives 0664. On failure, returning destroys output, which unlinks
  // the temporary file.
  if (replaces && fchmod(output.fd_, existing.st_mode & 07777) != 0) {
    return make_error("cannot create a temporary file beside " + target + ": " + reason());
  }
  return output;
}

AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())) {}

AtomicOutput& AtomicOutput::operator=(AtomicOutput&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, std::string());
  }
  return *this;
}

AtomicOutput::~AtomicOutput() { discard(); }

void AtomicOutput::discard() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
  fd_ = -1;
  temporary_.clear();
}

void AtomicOutput::start_writeback() const {
  // A length of 0 means up to the end of the file.
  if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

Result<void> AtomicOutput::commit(bool durable) {
  if (fd_ < 0) return make_error("cannot write " + target_ + ": the output was already closed");
  // The bytes must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete contents. An error return here leaves fd_ and temporary_ set, so the destructor
  // still removes the temporary file.
  if (durable && fsync(fd_) != 0) return make_error("cannot write " + target_ + ": " + reason());
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    if (errno != EXDEV && errno != EBUSY) return make_error("cannot write " + target_ + ": " + reason());
    struct stat info {};
    if (fstat(fd_, &info) != 0) return make_error("cannot write " + target_ + ": " + reason());
    OVLIX_TRY(copy_over(fd_, target_, static_cast<uint64_t>(info.st_size), durable));
    discard();
    return {};
  }
  // The temporary name is gone after the rename; clearing it keeps a later discard() from
  // unlinking whatever might take that name.
  temporary_.clear();
  close(fd_);
  fd_ = -1;
  if (!durable) return {};
  // The rename itself lasts once the directory is flushed.
  const int directory = open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return {};
}

}  // namespace ovlix::files
