// File and argument helpers of the ovlix command.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovlix_cli {

using Bytes = std::vector<uint8_t>;

// A whole input file in memory. Its buffer is never zero-filled first and
// is backed by huge pages when large: a signing run touches every byte of
// it once, so the cost of reading is mostly the cost of fresh pages.
class InputFile {
 public:
  InputFile() = default;
  explicit InputFile(size_t size);
  explicit InputFile(const Bytes& bytes);

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  std::string text() const { return std::string(reinterpret_cast<const char*>(data()), size_); }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t size_ = 0;
};

// Reads a whole file ("-" is standard input); nothing on failure, with the
// reason printed to standard error.
std::optional<InputFile> read_input(const std::string& path);
// Writes bytes to a file, or to standard output when path is empty or "-".
bool write_output(const std::string& path, const uint8_t* data, size_t size);
// An options argument: JSON text as given, or "@file" for a file's content.
std::optional<std::string> options_argument(const std::string& argument);
// A password argument: text as given, or "@file" for the file's first line
// (without its line end, as `echo` writes one).
std::optional<std::string> password_argument(const std::string& argument);

}  // namespace ovlix_cli
