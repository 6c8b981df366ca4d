/*
 * Moves whole files between memory and disk or the standard streams, with "-" naming the stream.
 * Options text starting with "@" goes through the same reader, so "@-" takes it from standard
 * input.
 */
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace ovlix_cli {

std::optional<Bytes> read_input(const std::string& path) {
  if (path == "-") {
    return Bytes(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  // Opening at the end makes tellg report the size, so the read needs the seek back to 0.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    std::cerr << "ovlix: cannot read " << path << ": " << std::strerror(errno) << "\n";
    return std::nullopt;
  }
  // One read of the whole file into a buffer of its final size; streams
  // without a size (pipes) are read as they come.
  const std::streamoff size = in.tellg();
  if (size < 0) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  Bytes bytes(static_cast<size_t>(size));
  in.seekg(0);
  // An empty file skips the read and yields an empty buffer, not nullopt.
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    std::cerr << "ovlix: cannot read " << path << "\n";
    return std::nullopt;
  }
  return bytes;
}

bool write_output(const std::string& path, const uint8_t* data, size_t size) {
  if (path.empty() || path == "-") {
    const size_t written = std::fwrite(data, 1, size, stdout);
    // Buffered bytes may fail only at the flush, so a full fwrite count is not enough.
    return std::fflush(stdout) == 0 && written == size;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing before the test lets it catch errors from the final flush, as well as a failed open.
  out.close();
  if (!out) {
    std::cerr << "ovlix: cannot write " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

std::optional<std::string> options_argument(const std::string& argument) {
  if (argument.empty() || argument[0] != '@') return argument;
  auto bytes = read_input(argument.substr(1));
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace ovlix_cli
