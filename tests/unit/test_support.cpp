/*
 * Gives the test programs file access, temporary folders and shell commands. File and folder
 * helpers throw std::runtime_error on failure, while run_command reports through its
 * CommandResult, so a caller has to look at exit_code itself.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace ovlix::test {

std::string pki_dir() {
  const char* dir = std::getenv("OVLIX_TEST_PKI");
  if (dir == nullptr) throw std::runtime_error("OVLIX_TEST_PKI is not set (run through ctest)");
  return dir;
}

std::string pki_path(const std::string& name) { return pki_dir() + "/" + name; }

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes read_pki(const std::string& name) { return read_file(pki_path(name)); }

void write_file(const std::string& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/ovlix-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable string
  // and is itself the result.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

CommandResult run_command(const std::string& command_line) {
  CommandResult result;
  FILE* pipe = popen((command_line + " 2>&1").c_str(), "r");
  // Leaves exit_code at -1, the value a command killed by a signal also gives.
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // The output is read to its end first, so the command cannot block on a full pipe.
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string to_hex(ByteView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // High half first: 0x5a becomes "5a".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace ovlix::test
