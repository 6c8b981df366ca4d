// Help texts of the ovlix command.
#pragma once

#include <iosfwd>

#include "command_table.h"

namespace ovlix_cli {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInternal = 3;

// The command list.
void print_overview(std::ostream& out);
// One command's usage, arguments, option keys and exit codes.
void print_command_help(std::ostream& out, const CommandInfo& command);

// Whether the arguments ask for help: "-h" or "--help" anywhere.
bool asks_for_help(const Args& args);

}  // namespace ovlix_cli
