// File and argument helpers of the ovlix command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovlix_cli {

using Bytes = std::vector<uint8_t>;

// Reads a whole file ("-" is standard input); nothing on failure, with the
// reason printed to standard error.
std::optional<Bytes> read_input(const std::string& path);
// Writes bytes to a file, or to standard output when path is empty or "-".
bool write_output(const std::string& path, const uint8_t* data, size_t size);
// An options argument: JSON text as given, or "@file" for a file's content.
std::optional<std::string> options_argument(const std::string& argument);

}  // namespace ovlix_cli
