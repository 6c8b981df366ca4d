// Helpers shared by the test programs: fixture files and external commands.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"

namespace ovlix::test {

// Folder made by tests/pki/make_test_pki.sh (env OVLIX_TEST_PKI).
std::string pki_dir();
std::string pki_path(const std::string& name);
Bytes read_file(const std::string& path);
Bytes read_pki(const std::string& name);
void write_file(const std::string& path, ByteView bytes);

// A fresh private folder under the system temporary folder.
std::string make_temp_dir();

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error, merged
};
// Runs a shell command line.
CommandResult run_command(const std::string& command_line);

std::string to_hex(ByteView bytes);

}  // namespace ovlix::test
