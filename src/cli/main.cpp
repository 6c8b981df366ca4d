// ovlix: the library's operations from a shell. Files go in by path; results
// go to "-o FILE" or standard output; messages go to standard error.
#include <iostream>
#include <new>
#include <string>

#include "command_table.h"
#include "help.h"

int main(int argc, char** argv) {
  using namespace ovlix_cli;
  if (argc < 2) {
    print_overview(std::cerr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  const Args args(argv + 2, argv + argc);
  if (name == "-h" || name == "--help") {
    print_overview(std::cout);
    return 0;
  }
  if (name == "--version" || name == "-V") return run_version(args);
  if (name == "help") {
    if (args.empty()) {
      print_overview(std::cout);
      return 0;
    }
    const CommandInfo* command = find_command(args[0]);
    if (command == nullptr) {
      std::cerr << "ovlix: unknown command '" << args[0] << "'\n";
      return kExitUsage;
    }
    print_command_help(std::cout, *command);
    return 0;
  }
  const CommandInfo* command = find_command(name);
  if (command == nullptr) {
    std::cerr << "ovlix: unknown command '" << name << "'\n";
    print_overview(std::cerr);
    return kExitUsage;
  }
  if (asks_for_help(args)) {
    print_command_help(std::cout, *command);
    return 0;
  }
  try {
    return command->run(args);
  } catch (const std::bad_alloc&) {
    // Inputs are read whole into memory; a file too big for it ends here.
    std::cerr << "ovlix: out of memory\n";
    return kExitFailed;
  }
}
