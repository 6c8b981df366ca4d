/*
 * Moves whole files between memory and disk or the standard streams, and resolves arguments that
 * may name a file with a leading @. read_input sizes a regular file with fstat and fills one
 * buffer; standard input and other non-regular paths are collected in a growing byte vector, since
 * their length is unknown. password_argument builds on options_argument, which builds on
 * read_input, so an empty optional from a failed read passes up through both.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace ovlix_cli {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Both branches give memory that std::free accepts, as InputFile's deleter requires. Null means
// either size 0 or a failure, so the caller tells them apart by the size.
uint8_t* allocate(size_t size) {
  if (size == 0) return nullptr;
  if (size < 4 * kHugePage) return static_cast<uint8_t*>(std::malloc(size));
  void* data = nullptr;
  if (posix_memalign(&data, kHugePage, size) != 0) return nullptr;
  // The length is rounded down to whole 2 MiB pages: for 9 MiB, 8 MiB is advised and the last 1
  // MiB is left out.
  madvise(data, size - size % kHugePage, MADV_HUGEPAGE);  // advice only
  return static_cast<uint8_t*>(data);
}

std::optional<InputFile> read_stream(std::istream& in) {
  const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return InputFile(bytes);
}

}  // namespace

InputFile::InputFile(size_t size) : data_(allocate(size)), size_(size) {
  if (size != 0 && !data_) throw std::bad_alloc();
}

InputFile::InputFile(const Bytes& bytes) : InputFile(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data(), bytes.data(), bytes.size());
}

std::optional<InputFile> read_input(const std::string& path) {
  if (path == "-") return read_stream(std::cin);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    std::cerr << "ovlix: cannot read " << path << ": " << std::strerror(errno) << "\n";
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    // Pipes and devices have no size: read them as they come.
    close(fd);
    std::ifstream stream(path, std::ios::binary);
    return read_stream(stream);
  }
  // One buffer of the file's size, filled by a read loop; a file that
  // shrinks meanwhile is taken as far as it goes.
  InputFile file(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < file.size()) {
    const ssize_t n = read(fd, file.data() + done, file.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::cerr << "ovlix: cannot read " << path << ": " << std::strerror(errno) << "\n";
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // size() must count only bytes really read, so a 100-byte file that ended at 60 is copied into a
  // 60-byte buffer.
  if (done < file.size()) {
    InputFile shorter(done);
    if (done != 0) std::memcpy(shorter.data(), file.data(), done);
    return shorter;
  }
  return file;
}

bool write_output(const std::string& path, const uint8_t* data, size_t size) {
  if (path.empty() || path == "-") {
    const size_t written = std::fwrite(data, 1, size, stdout);
    return std::fflush(stdout) == 0 && written == size;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so a write error that shows only then still reaches the check
  // below.
  out.close();
  if (!out) {
    std::cerr << "ovlix: cannot write " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

std::optional<std::string> options_argument(const std::string& argument) {
  // "@-" reads standard input, because read_input then gets "-".
  if (argument.empty() || argument[0] != '@') return argument;
  auto file = read_input(argument.substr(1));
  if (!file) return std::nullopt;
  return file->text();
}

std::optional<std::string> password_argument(const std::string& argument) {
  auto text = options_argument(argument);
  // Only file content is cut at the first CR or LF; a password given directly keeps them.
  if (!text || argument.empty() || argument[0] != '@') return text;
  const size_t line_end = text->find_first_of("\r\n");
  if (line_end != std::string::npos) text->resize(line_end);
  return text;
}

}  // namespace ovlix_cli
