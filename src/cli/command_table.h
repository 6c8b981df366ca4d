// The ovlix commands: what each runs and what its help says.
#pragma once

#include <span>
#include <string_view>

#include "commands.h"

namespace ovlix_cli {

struct Argument {
  std::string_view name;
  std::string_view meaning;
};

struct CommandInfo {
  std::string_view name;
  int (*run)(const Args&);
  std::string_view summary;             // one line, for the command list
  std::string_view usage;               // the synopsis after "usage: "
  std::string_view description;         // a paragraph
  std::span<const Argument> arguments;  // positional arguments and flags
  std::string_view operation;           // whose option keys it reads; "" for none
  std::string_view exit_codes = {};     // lines "  N  meaning"; empty: the usual four
};

std::span<const CommandInfo> commands();
const CommandInfo* find_command(std::string_view name);

}  // namespace ovlix_cli
