/*
 * Implements command-line subcommands that sign, prepare, decrypt and otherwise process PDFs
 * through the library's C interface. A typical command splits its arguments into positionals and
 * an output path, loads the inputs, makes one library call and hands the status and buffer to
 * finish, which picks the exit code and frees the buffer. Two shared runners take the library
 * function as a pointer and carry that path for several commands. Appearance flags have to be
 * taken out before the split, because it treats any word it does not know as a positional.
 */
#include "commands.h"

#include <iostream>

#include "appearance_files.h"
#include "files.h"
#include "ovlix.h"

namespace ovlix_cli {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInternal = 3;

// Positional arguments plus an optional "-o FILE".
struct Parsed {
  std::vector<std::string> positional;
  std::string output;
  // Cleared when the output flag is the last word and so has no file after it; callers then print
  // their usage text.
  bool ok = true;
};

// Unknown flags are not rejected here; they land in positional, where the callers' count checks
// may catch them. A repeated output flag overrides the earlier one: "a.pdf -o x -o y" gives one
// positional and output "y".
Parsed parse(const Args& args) {
  Parsed parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" || args[i] == "--out") {
      if (i + 1 == args.size()) parsed.ok = false;
      else parsed.output = args[++i];
    } else {
      parsed.positional.push_back(args[i]);
    }
  }
  return parsed;
}

// Prints the message of a failed call or writes the result; frees the buffer.
int finish(ovlix_status status, uint8_t* out, size_t out_len, const std::string& output) {
  int code = 0;
  if (status == OVLIX_OK) {
    if (!write_output(output, out, out_len)) code = kExitFailed;
  } else {
    // On failure the buffer holds the message instead of a result. It is built from pointer and
    // length, so no terminator is needed.
    std::cerr << "ovlix: " << std::string(reinterpret_cast<const char*>(out), out_len) << "\n";
    // OVLIX_ERROR exits with 1, the same code as an unreadable input or a failed write; any other
    // failing status exits with 3.
    code = status == OVLIX_ERROR ? kExitFailed : kExitInternal;
  }
  // Reached on success, on a failed write and on a failed call alike, so callers must not free or
  // use the buffer afterwards.
  ovlix_free(out, out_len);
  return code;
}

// Returns the exit code so that a command can leave with a single return statement.
int usage(const char* text) {
  std::cerr << "usage: " << text << "\n";
  return kExitUsage;
}

}  // namespace

int run_version(const Args&) {
  std::cout << ovlix_version() << "\n";
  return 0;
}

int run_cms(const Args& args) {
  const char* text = "ovlix cms DATA CREDENTIALS [OPTIONS|@OPTIONS_FILE] [-o OUT.der]";
  const Parsed p = parse(args);
  if (!p.ok || p.positional.size() < 2 || p.positional.size() > 3) return usage(text);
  auto data = read_input(p.positional[0]);
  auto credentials = read_input(p.positional[1]);
  auto options = options_argument(p.positional.size() == 3 ? p.positional[2] : "");
  // The three results are optionals, so this check must stand before the dereferences in the call
  // below.
  if (!data || !credentials || !options) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = ovlix_cms_pfx(data->data(), data->size(), credentials->data(),
                                            credentials->size(), options->c_str(), &out, &out_len);
  return finish(status, out, out_len, p.output);
}

int run_embed(const Args& args) {
  const char* text = "ovlix embed PREPARED.pdf SIGNATURE.der [-o OUT.pdf]";
  const Parsed p = parse(args);
  if (!p.ok || p.positional.size() != 2) return usage(text);
  auto pdf = read_input(p.positional[0]);
  auto cms = read_input(p.positional[1]);
  if (!pdf || !cms) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status =
      ovlix_embed(pdf->data(), pdf->size(), cms->data(), cms->size(), &out, &out_len);
  return finish(status, out, out_len, p.output);
}

// Shared shape of the commands that take a PDF, credentials and options.
int run_pdf_credentials(const Args& args, const char* text,
                        ovlix_status (*call)(const uint8_t*, size_t, const uint8_t*, size_t,
                                             const char*, uint8_t**, size_t*)) {
  // The flags are taken from a copy because args is const; parse then has to run on that copy, not
  // on args, or the flags would count as positionals.
  Args rest = args;
  const AppearanceFlags flags = take_appearance_flags(rest);
  const Parsed p = parse(rest);
  if (!flags.ok || !p.ok || p.positional.size() < 2 || p.positional.size() > 3) return usage(text);
  auto pdf = read_input(p.positional[0]);
  auto credentials = read_input(p.positional[1]);
  auto options = options_argument(p.positional.size() == 3 ? p.positional[2] : "");
  // Merges the flags only into options that could be read; missing ones stay empty and are caught
  // by the next check.
  if (options) options = add_appearance_flags(*options, flags);
  if (!pdf || !credentials || !options) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = call(pdf->data(), pdf->size(), credentials->data(),
                                   credentials->size(), options->c_str(), &out, &out_len);
  return finish(status, out, out_len, p.output);
}

int run_sign(const Args& args) {
  return run_pdf_credentials(
      args, "ovlix sign IN.pdf CREDENTIALS [OPTIONS|@OPTIONS_FILE] [-o OUT.pdf]", ovlix_sign_pfx);
}

int run_sign_field(const Args& args) {
  return run_pdf_credentials(
      args, "ovlix sign-field IN.pdf CREDENTIALS [OPTIONS|@OPTIONS_FILE] [-o OUT.pdf]",
      ovlix_sign_field);
}

using TextArgumentReader = std::optional<std::string> (*)(const std::string&);

// Shared shape of the commands that take a PDF and one text argument.
int run_pdf_text(const Args& args, const char* text,
                 ovlix_status (*call)(const uint8_t*, size_t, const char*, uint8_t**, size_t*),
                 TextArgumentReader read_argument = options_argument) {
  const Parsed p = parse(args);
  if (!p.ok || p.positional.empty() || p.positional.size() > 2) return usage(text);
  auto pdf = read_input(p.positional[0]);
  // The second positional may be left out; the reader then gets an empty string and decides what
  // that means for its command.
  auto argument = read_argument(p.positional.size() == 2 ? p.positional[1] : "");
  if (!pdf || !argument) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = call(pdf->data(), pdf->size(), argument->c_str(), &out, &out_len);
  return finish(status, out, out_len, p.output);
}

int run_fields(const Args& args) {
  Args rest = args;
  const AppearanceFlags flags = take_appearance_flags(rest);
  const char* text = "ovlix fields IN.pdf [OPTIONS|@OPTIONS_FILE] [-o OUT.pdf]";
  if (!flags.ok) return usage(text);
  // The runner takes a plain function pointer, and a lambda with captures does not convert to one.
  // The flags therefore travel through this static, which the lambda can use without capturing it.
  // It must be set before the runner is called, and being per thread it keeps concurrent calls
  // apart.
  static thread_local AppearanceFlags current;  // read by the argument reader below
  current = flags;
  return run_pdf_text(rest, text, ovlix_prepare_fields, [](const std::string& argument) {
    auto options = options_argument(argument);
    return options ? add_appearance_flags(*options, current) : options;
  });
}

// Passes password_argument in place of the default reader, so the second positional is handled as
// a password and not as options.
int run_decrypt(const Args& args) {
  return run_pdf_text(args, "ovlix decrypt IN.pdf [PASSWORD|@PASSWORD_FILE] [-o OUT.pdf]",
                      ovlix_decrypt, password_argument);
}

int run_timestamp(const Args& args) {
  return run_pdf_text(args, "ovlix timestamp IN.pdf [OPTIONS|@OPTIONS_FILE] [-o OUT.pdf]",
                      ovlix_add_doctimestamp);
}

int run_metadata(const Args& args) {
  return run_pdf_text(args, "ovlix metadata IN.pdf METADATA_JSON|@FILE [-o OUT.pdf]",
                      ovlix_set_metadata);
}

// Has two results, the prepared PDF and the bytes to be signed, so it does not use the shared
// runner, and both output paths are mandatory.
int run_prepare(const Args& args) {
  const char* text =
      "ovlix prepare IN.pdf [OPTIONS|@OPTIONS_FILE] -o PREPARED.pdf --tbs TO_BE_SIGNED.bin";
  Args rest;
  std::string tbs_path;
  Args without_flags = args;
  const AppearanceFlags flags = take_appearance_flags(without_flags);
  if (!flags.ok) return usage(text);
  for (size_t i = 0; i < without_flags.size(); ++i) {
    // A trailing --tbs without a value falls through to rest and leaves tbs_path empty, which the
    // check below turns into a usage error.
    if (without_flags[i] == "--tbs" && i + 1 < without_flags.size()) tbs_path = without_flags[++i];
    else rest.push_back(without_flags[i]);
  }
  const Parsed p = parse(rest);
  if (!p.ok || p.positional.empty() || p.positional.size() > 2 || p.output.empty() ||
      tbs_path.empty()) {
    return usage(text);
  }
  auto pdf = read_input(p.positional[0]);
  auto options = options_argument(p.positional.size() == 2 ? p.positional[1] : "");
  if (options) options = add_appearance_flags(*options, flags);
  if (!pdf || !options) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  uint8_t* tbs = nullptr;
  size_t tbs_len = 0;
  const ovlix_status status =
      ovlix_prepare(pdf->data(), pdf->size(), options->c_str(), &out, &out_len, &tbs, &tbs_len);
  if (status == OVLIX_OK) {
    // Written before the prepared PDF, so if finish then fails to write that one, the file with
    // the bytes to be signed is already there.
    const bool written = write_output(tbs_path, tbs, tbs_len);
    ovlix_free(tbs, tbs_len);
    if (!written) {
      // This return bypasses finish, which would otherwise free the prepared PDF.
      ovlix_free(out, out_len);
      return kExitFailed;
    }
  }
  return finish(status, out, out_len, p.output);
}

}  // namespace ovlix_cli
