// ovlix: the library's operations from a shell. Files go in by path; results
// go to "-o FILE" or standard output; messages go to standard error.
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const ovlix_cli::Args&);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"version", ovlix_cli::run_version, "print the library version"},
    {"sign", ovlix_cli::run_sign, "sign a PDF in one step"},
    {"prepare", ovlix_cli::run_prepare, "prepare a PDF for external signing"},
    {"cms", ovlix_cli::run_cms, "detached CMS signature over a file"},
    {"embed", ovlix_cli::run_embed, "write a CMS signature into a prepared PDF"},
    {"fields", ovlix_cli::run_fields, "add an empty signature field"},
    {"sign-field", ovlix_cli::run_sign_field, "sign an existing signature field"},
    {"decrypt", ovlix_cli::run_decrypt, "remove a PDF's password protection"},
    {"metadata", ovlix_cli::run_metadata, "write the document information"},
    {"timestamp", ovlix_cli::run_timestamp, "add a document timestamp (RFC 3161)"},
    {"info", ovlix_cli::run_info, "show pages, form fields, signatures and encryption"},
};

int help(std::ostream& out, int code) {
  out << "usage: ovlix COMMAND [ARGS]\n\ncommands:\n";
  for (const Command& c : kCommands) out << "  " << c.name << "\t" << c.summary << "\n";
  out << "\nOptions are a JSON text or @FILE (prefer @FILE for passwords: command lines\n"
         "are visible to other users of the machine).\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return help(std::cerr, 2);
  const std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") return help(std::cout, 0);
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    try {
      return c.run(ovlix_cli::Args(argv + 2, argv + argc));
    } catch (const std::bad_alloc&) {
      // Inputs are read whole into memory; a file too big for it ends here.
      std::cerr << "ovlix: out of memory\n";
      return 1;
    }
  }
  std::cerr << "ovlix: unknown command '" << name << "'\n";
  return help(std::cerr, 2);
}
