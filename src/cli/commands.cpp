#include "commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include <nlohmann/json.hpp>

#include "command_table.h"
#include "appearance_files.h"
#include "files.h"
#include "help.h"
#include "ovlix.h"
#include "token_signer.h"

namespace ovlix_cli {
namespace {

// Positional arguments plus an optional "-o FILE".
struct Parsed {
  std::vector<std::string> positional;
  std::string output;
  bool ok = true;
};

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
    std::cerr << "ovlix: " << std::string(reinterpret_cast<const char*>(out), out_len) << "\n";
    code = status == OVLIX_ERROR ? kExitFailed : kExitInternal;
  }
  ovlix_free(out, out_len);
  return code;
}

// The same for a call that wrote its output file itself.
int finish_in_place(ovlix_status status, uint8_t* out, size_t out_len) {
  int code = 0;
  if (status != OVLIX_OK) {
    std::cerr << "ovlix: " << std::string(reinterpret_cast<const char*>(out), out_len) << "\n";
    code = status == OVLIX_ERROR ? kExitFailed : kExitInternal;
  }
  ovlix_free(out, out_len);
  return code;
}

// The same for a call with a second output (prepare's bytes to sign,
// begin's value input), written first to its own file.
int finish_two(ovlix_status status, uint8_t* out, size_t out_len, const std::string& output, uint8_t* second,
               size_t second_len, const std::string& second_output) {
  if (status == OVLIX_OK) {
    const bool written = write_output(second_output, second, second_len);
    ovlix_free(second, second_len);
    if (!written) {
      ovlix_free(out, out_len);
      return kExitFailed;
    }
  }
  return finish(status, out, out_len, output);
}

// Takes "FLAG VALUE" out of `args`; the value, or "" when absent.
std::string take_flag_value(Args& args, std::string_view flag) {
  std::string value;
  Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == flag && i + 1 < args.size()) value = args[++i];
    else rest.push_back(args[i]);
  }
  args = std::move(rest);
  return value;
}

int usage(std::string_view command) {
  const CommandInfo* info = find_command(command);
  std::cerr << "usage: " << (info ? info->usage : command) << "\n"
            << "(\"ovlix help " << command << "\" explains the arguments and option keys)\n";
  return kExitUsage;
}

// The options text for `command`: its argument read once, with warnings
// about keys the command does not read, and the keys of its appearance
// flags and --no-sync set into it. Nothing when a file cannot be read.
std::optional<std::string> command_options(std::string_view command, const std::string& argument,
                                           const AppearanceFlags* flags = nullptr, bool no_sync = false) {
  const CommandInfo* info = find_command(command);
  auto options = OptionsDocument::read(argument, info != nullptr ? info->operation : "", command);
  if (!options) return std::nullopt;
  if (flags != nullptr && !add_appearance_flags(*options, *flags)) return std::nullopt;
  if (no_sync) options->set("sync_output", false);
  return options->text();
}

// sign and cms with --pkcs11: INPUT [OPTIONS] [-o OUT], signed through a
// handle on the token (the input is read into memory).
int run_with_token(Args args, const TokenFlags& token, std::string_view command, bool pdf) {
  const AppearanceFlags flags = pdf ? take_appearance_flags(args) : AppearanceFlags{};
  const Parsed p = parse(args);
  if (!token.problem.empty()) std::cerr << "ovlix: " << token.problem << "\n";
  if (!token.problem.empty() || !flags.ok || !p.ok || p.positional.empty() || p.positional.size() > 2) {
    return usage(command);
  }
  auto input = read_input(p.positional[0]);
  auto options = command_options(command, p.positional.size() == 2 ? p.positional[1] : "", pdf ? &flags : nullptr);
  if (!input || !options) return kExitFailed;
  const std::optional<ovlix_signer> signer = open_token_signer(token);
  if (!signer) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status =
      pdf ? ovlix_signer_sign_pdf(*signer, input->data(), input->size(), options->c_str(), &out, &out_len)
          : ovlix_signer_cms(*signer, input->data(), input->size(), options->c_str(), &out, &out_len);
  ovlix_signer_close(*signer);
  return finish(status, out, out_len, p.output);
}

}  // namespace

int run_version(const Args&) {
  std::cout << ovlix_version() << "\n";
  return 0;
}

int run_cms(const Args& args) {
  Args without_token = args;
  const TokenFlags token = take_token_flags(without_token);
  if (token.given || !token.problem.empty()) return run_with_token(without_token, token, "cms", false);
  const Parsed p = parse(args);
  if (!p.ok || p.positional.size() < 2 || p.positional.size() > 3) return usage("cms");
  auto data = read_input(p.positional[0]);
  auto credentials = read_input(p.positional[1]);
  auto options = command_options("cms", p.positional.size() == 3 ? p.positional[2] : "");
  if (!data || !credentials || !options) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = ovlix_cms_pfx(data->data(), data->size(), credentials->data(),
                                            credentials->size(), options->c_str(), &out, &out_len);
  return finish(status, out, out_len, p.output);
}

int run_embed(const Args& args) {
  const Parsed p = parse(args);
  if (!p.ok || p.positional.size() != 2) return usage("embed");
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
int run_pdf_credentials(const Args& args, std::string_view command,
                        ovlix_status (*call)(const uint8_t*, size_t, const uint8_t*, size_t,
                                             const char*, uint8_t**, size_t*)) {
  Args rest = args;
  const AppearanceFlags flags = take_appearance_flags(rest);
  const Parsed p = parse(rest);
  if (!flags.ok || !p.ok || p.positional.size() < 2 || p.positional.size() > 3) return usage(command);
  auto pdf = read_input(p.positional[0]);
  auto credentials = read_input(p.positional[1]);
  auto options = command_options(command, p.positional.size() == 3 ? p.positional[2] : "", &flags);
  if (!pdf || !credentials || !options) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = call(pdf->data(), pdf->size(), credentials->data(),
                                   credentials->size(), options->c_str(), &out, &out_len);
  return finish(status, out, out_len, p.output);
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Takes `flag` out of `args`; whether it was there.
bool take_flag(Args& args, std::string_view flag) {
  const auto end = std::remove(args.begin(), args.end(), flag);
  const bool found = end != args.end();
  args.erase(end, args.end());
  return found;
}

// A regular file signed into a file is never read into memory: the library
// copies and hashes it where it lies. Pipes and standard output take the
// buffers.
int run_sign(const Args& args) {
  Args rest = args;
  const TokenFlags token = take_token_flags(rest);
  if (token.given || !token.problem.empty()) {
    take_flag(rest, "--no-sync");  // the output is written from memory
    return run_with_token(rest, token, "sign", true);
  }
  // Standard output and pipes are not synced: the flag matters to files only.
  const bool no_sync = take_flag(rest, "--no-sync");
  const Args in_memory = rest;
  const AppearanceFlags flags = take_appearance_flags(rest);
  const Parsed p = parse(rest);
  const bool files = flags.ok && p.ok && p.positional.size() >= 2 && p.positional.size() <= 3 &&
                     is_regular_file(p.positional[0]) && !p.output.empty() && p.output != "-";
  if (!files) return run_pdf_credentials(in_memory, "sign", ovlix_sign_pfx);
  auto credentials = read_input(p.positional[1]);
  auto options = command_options("sign", p.positional.size() == 3 ? p.positional[2] : "", &flags, no_sync);
  if (!credentials || !options) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status =
      ovlix_sign_pfx_file(p.positional[0].c_str(), p.output.c_str(), credentials->data(),
                          credentials->size(), options->c_str(), &out, &out_len);
  return finish_in_place(status, out, out_len);
}

int run_sign_field(const Args& args) {
  return run_pdf_credentials(args, "sign-field", ovlix_sign_field);
}

// Shared shape of the commands that take a PDF and one text argument: an
// options document, or with `password` a password. With `drawn`, the
// appearance flags (--font, --image, --allow-missing-glyphs) are read too.
int run_pdf_text(const Args& args, std::string_view command,
                 ovlix_status (*call)(const uint8_t*, size_t, const char*, uint8_t**, size_t*),
                 bool password = false, bool drawn = false) {
  Args rest = args;
  const AppearanceFlags flags = drawn ? take_appearance_flags(rest) : AppearanceFlags{};
  const Parsed p = parse(rest);
  if (!flags.ok || !p.ok || p.positional.empty() || p.positional.size() > 2) return usage(command);
  auto pdf = read_input(p.positional[0]);
  const std::string given = p.positional.size() == 2 ? p.positional[1] : "";
  auto argument = password ? password_argument(given) : command_options(command, given, drawn ? &flags : nullptr);
  if (!pdf || !argument) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = call(pdf->data(), pdf->size(), argument->c_str(), &out, &out_len);
  return finish(status, out, out_len, p.output);
}

int run_fields(const Args& args) {
  return run_pdf_text(args, "fields", ovlix_prepare_fields, /*password=*/false, /*drawn=*/true);
}

int run_decrypt(const Args& args) {
  return run_pdf_text(args, "decrypt", ovlix_decrypt, /*password=*/true);
}

int run_timestamp(const Args& args) {
  return run_pdf_text(args, "timestamp", ovlix_add_doctimestamp);
}

int run_metadata(const Args& args) { return run_pdf_text(args, "metadata", ovlix_set_metadata); }

int run_prepare(const Args& args) {
  Args rest = args;
  const AppearanceFlags flags = take_appearance_flags(rest);
  if (!flags.ok) return usage("prepare");
  const std::string tbs_path = take_flag_value(rest, "--tbs");
  const Parsed p = parse(rest);
  if (!p.ok || p.positional.empty() || p.positional.size() > 2 || p.output.empty() ||
      tbs_path.empty()) {
    return usage("prepare");
  }
  auto pdf = read_input(p.positional[0]);
  auto options = command_options("prepare", p.positional.size() == 2 ? p.positional[1] : "", &flags);
  if (!pdf || !options) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  uint8_t* tbs = nullptr;
  size_t tbs_len = 0;
  const ovlix_status status =
      ovlix_prepare(pdf->data(), pdf->size(), options->c_str(), &out, &out_len, &tbs, &tbs_len);
  return finish_two(status, out, out_len, p.output, tbs, tbs_len, tbs_path);
}

// Two-phase signing: begin writes the state and what the outside key must
// sign; finish takes the state and the value the key made.
int run_begin(const Args& args) {
  Args rest = args;
  const AppearanceFlags flags = take_appearance_flags(rest);
  if (!flags.ok) return usage("begin");
  const std::string to_sign_path = take_flag_value(rest, "--to-sign");
  const std::string prepared_path = take_flag_value(rest, "--prepared");
  const Parsed p = parse(rest);
  if (!p.ok || p.positional.size() < 2 || p.positional.size() > 3 || p.output.empty() || to_sign_path.empty()) {
    return usage("begin");
  }
  // With --prepared the PDF stays on disk: the state names the prepared file.
  std::optional<InputFile> pdf;
  if (prepared_path.empty()) pdf = read_input(p.positional[0]);
  auto certificates = read_input(p.positional[1]);
  auto options = command_options("begin", p.positional.size() == 3 ? p.positional[2] : "", &flags);
  if ((prepared_path.empty() && !pdf) || !certificates || !options) return kExitFailed;
  uint8_t* state = nullptr;
  size_t state_len = 0;
  uint8_t* to_sign = nullptr;
  size_t to_sign_len = 0;
  const ovlix_status status =
      prepared_path.empty()
          ? ovlix_begin_signature(pdf->data(), pdf->size(), certificates->data(), certificates->size(),
                                  options->c_str(), &state, &state_len, &to_sign, &to_sign_len)
          : ovlix_begin_signature_file(p.positional[0].c_str(), prepared_path.c_str(), certificates->data(),
                                       certificates->size(), options->c_str(), &state, &state_len, &to_sign,
                                       &to_sign_len);
  return finish_two(status, state, state_len, p.output, to_sign, to_sign_len, to_sign_path);
}

// The prepared file a state names, or "" for a state that holds its
// document (or is no state: the finish call reports that).
std::string prepared_file_of(const InputFile& state) {
  uint8_t* info = nullptr;
  size_t info_len = 0;
  std::string prepared;
  if (ovlix_signing_state_info(state.data(), state.size(), &info, &info_len) == OVLIX_OK) {
    const nlohmann::json doc =
        nlohmann::json::parse(std::string(reinterpret_cast<const char*>(info), info_len), nullptr, false);
    if (doc.is_object() && doc.contains("prepared_file") && doc["prepared_file"].is_string()) {
      prepared = doc["prepared_file"].get<std::string>();
    }
  }
  ovlix_free(info, info_len);
  return prepared;
}

int run_finish(const Args& args) {
  const Parsed p = parse(args);
  if (!p.ok || p.positional.size() < 2 || p.positional.size() > 3) return usage("finish");
  auto state = read_input(p.positional[0]);
  auto signature = read_input(p.positional[1]);
  auto options = command_options("finish", p.positional.size() == 3 ? p.positional[2] : "");
  if (!state || !signature || !options) return kExitFailed;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  if (!prepared_file_of(*state).empty()) {
    // Begun with --prepared: the signed PDF is written from the prepared
    // file, never through this process's memory.
    if (p.output.empty() || p.output == "-") {
      std::cerr << "ovlix: finish: this state was begun with --prepared: give -o OUT.pdf (a file)\n";
      return kExitUsage;
    }
    const ovlix_status status =
        ovlix_finish_signature_file(state->data(), state->size(), signature->data(), signature->size(),
                                    p.output.c_str(), options->c_str(), &out, &out_len);
    return finish_in_place(status, out, out_len);
  }
  const ovlix_status status = ovlix_finish_signature(state->data(), state->size(), signature->data(),
                                                     signature->size(), options->c_str(), &out, &out_len);
  return finish(status, out, out_len, p.output);
}

}  // namespace ovlix_cli
