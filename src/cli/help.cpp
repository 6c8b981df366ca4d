/*
 * Writes the help texts to a given stream, with the command data taken from the command table and
 * the option keys from the key table. print_command_help goes through one command's entry in order
 * and leaves out the arguments or option keys when the entry has none. Long prose passes through
 * print_wrapped, which repeats the indent on each line; the synopsis and exit codes are printed as
 * stored.
 */
#include "help.h"

#include <algorithm>
#include <ostream>

#include "key_table.h"

namespace ovlix_cli {
namespace {

// Prints `text` wrapped at 78 columns, each line starting with `indent`.
void print_wrapped(std::ostream& out, std::string_view text, std::string_view indent) {
  constexpr size_t kWidth = 78;
  size_t column = 0;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
    // The 1 is the space before the word: at column 70 a 7-letter word ends at 78 and stays, an
    // 8-letter one moves down. A word too long for any line is printed whole, past the limit.
    if (column > 0 && column + 1 + word.size() > kWidth) {
      out << "\n";
      column = 0;
    }
    if (column == 0) {
      out << indent << word;
      column = indent.size() + word.size();
    } else {
      out << ' ' << word;
      column += 1 + word.size();
    }
  }
  out << "\n";
}

// The keys `operation` reads, one block each.
void print_option_keys(std::ostream& out, std::string_view operation) {
  for (const OptionKeyInfo& key : option_keys()) {
    if (!key.read_by_operation(operation)) continue;
    out << "  " << key.name << " (" << key.kind << ")\n";
    print_wrapped(out, key.meaning, "      ");
    // The joined string is a temporary that lives until the call returns, so the view of it stays
    // valid.
    print_wrapped(out, "default: " + key.default_value, "      ");
    out << "      example: \"" << key.name << "\": " << key.example << "\n";
  }
}

}  // namespace

void print_overview(std::ostream& out) {
  out << "usage: ovlix COMMAND [ARGS]\n       ovlix help COMMAND\n       ovlix --version\n\n"
         "commands:\n";
  for (const CommandInfo& c : commands()) out << "  " << c.name << "\t" << c.summary << "\n";
  out << "\nRun \"ovlix help COMMAND\" (or \"ovlix COMMAND --help\") for its arguments and option\n"
         "keys. Options are a JSON text or @FILE (prefer @FILE for passwords: command lines\n"
         "are visible to other users of the machine).\n";
}

void print_command_help(std::ostream& out, const CommandInfo& command) {
  out << "usage: " << command.usage << "\n\n";
  print_wrapped(out, command.description, "");
  if (!command.arguments.empty()) {
    out << "\narguments:\n";
    for (const Argument& argument : command.arguments) {
      out << "  " << argument.name << "\n";
      print_wrapped(out, argument.meaning, "      ");
    }
  }
  if (!command.operation.empty()) {
    out << "\noption keys, read as ovlix_" << command.operation << " reads them:\n";
    print_wrapped(out,
                  "(a value of the wrong JSON type counts as absent; keys the command does not "
                  "read are ignored, with a warning; docs/options.md has them all)",
                  "");
    print_option_keys(out, command.operation);
  }
  out << "\nexit status:\n";
  // A command's own text replaces the usual four lines entirely and must bring its own line ends.
  if (!command.exit_codes.empty()) {
    out << command.exit_codes;
    return;
  }
  out << "  0  success\n"
         "  1  the operation failed (the message says why)\n"
         "  2  wrong arguments\n"
         "  3  internal error\n";
}

bool asks_for_help(const Args& args) {
  // Whole arguments are compared wherever they stand, so a "-h" meant as the value of -o also
  // counts.
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "-h" || a == "--help"; });
}

}  // namespace ovlix_cli
