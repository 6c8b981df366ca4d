/*
 * Writes PDF bytes into a new temporary directory, runs a command-line PDF tool on them and turns
 * the result into values a test can assert on. check_pdf and mutool_check read the tool's text
 * line by line: a header line opens a new signature entry, and the lines after it fill in the last
 * entry. pyhanko_check parses nothing and hands back the validator's output with its exit code,
 * while dark_pixels renders page 1 and counts pixels in the image.
 */
#include "pdf_checks.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "test_support.h"

namespace ovlix::test {

PdfCheck check_pdf(ByteView pdf, const std::string& password) {
  PdfCheck check;
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/checked.pdf";
  write_file(path, pdf);
  // The single quotes are for the shell, so a password must not contain a single quote itself.
  const std::string quoted = "'" + password + "'";
  const CommandResult qpdf =
      run_command("qpdf --check " + (password.empty() ? "" : "--password=" + quoted + " ") + path);
  check.qpdf_exit = qpdf.exit_code;
  check.qpdf_output = qpdf.output;
  const CommandResult sig = run_command("pdfsig -nocert " + (password.empty() ? "" : "-upw " + quoted + " ") + path);
  check.pdfsig_output = sig.output;
  run_command("rm -rf " + dir);

  std::istringstream lines(sig.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Signature #", 0) == 0) {
      check.signatures.emplace_back();
      continue;
    }
    // Lines printed before the first header belong to no signature, and back() on an empty vector
    // would be undefined.
    if (check.signatures.empty()) continue;
    SignatureReport& s = check.signatures.back();
    // Gives the rest of the current line after the key, wherever the key stands, so leading
    // indentation does not matter. It captures line by reference and therefore sees the line just
    // read.
    auto value_after = [&line](const std::string& key) -> std::optional<std::string> {
      const size_t at = line.find(key);
      if (at == std::string::npos) return std::nullopt;
      return line.substr(at + key.size());
    };
    if (auto v = value_after("- Signature Field Name: ")) s.field = *v;
    if (auto v = value_after("- Signature Validation: ")) s.validation = *v;
    if (auto v = value_after("- Signature Type: ")) s.sub_filter = *v;
    if (line.find("Total document signed") != std::string::npos) s.total_document = true;
    if (line.find("is not signed") != std::string::npos) s.signed_field = false;
  }
  return check;
}

// The validation text is compared whole, so any other wording counts as invalid. Without
// signatures the answer is false.
bool last_signature_valid_and_total(const PdfCheck& check) {
  if (check.signatures.empty()) return false;
  const SignatureReport& s = check.signatures.back();
  return s.validation == "Signature is Valid." && s.total_document;
}

bool MutoolCheck::all_digests_ok() const {
  // Without this an unsigned PDF would pass, as the loop would find nothing wrong.
  if (signatures.empty()) return false;
  for (const MutoolSignature& s : signatures) {
    if (!s.digest_ok) return false;
  }
  return true;
}

MutoolCheck mutool_check(ByteView pdf, const std::string& password) {
  MutoolCheck check;
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/checked.pdf";
  write_file(path, pdf);
  const std::string password_option = password.empty() ? "" : "-p '" + password + "' ";
  check.output = run_command("mutool sign -v " + password_option + path).output;
  run_command("rm -rf " + dir);

  std::istringstream lines(check.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Verifying signature ", 0) == 0) {
      check.signatures.emplace_back();
      // The field defaults to false, so it is raised here and stays true unless a later line of
      // this signature reports an error.
      check.signatures.back().digest_ok = true;
      continue;
    }
    if (check.signatures.empty()) continue;
    MutoolSignature& s = check.signatures.back();
    s.text += line + "\n";
    if (line.find("Digest error") != std::string::npos ||
        line.find("Signature information missing") != std::string::npos) {
      s.digest_ok = false;
    }
    if (line.find("The document is unchanged since signing.") != std::string::npos) s.unchanged = true;
  }
  return check;
}

bool shared_folder_required() {
  // Just the exact value 1 counts; unset, 0 or true all give false.
  const char* required = std::getenv("OVLIX_REQUIRE_SHARED");
  return required != nullptr && std::string(required) == "1";
}

PyhankoCheck pyhanko_check(ByteView pdf, const PyhankoOptions& options) {
  PyhankoCheck check;
  const std::string validators = std::string(OVLIX_SHARED_DIR) + "/validators";
  // When the script is absent exit_code stays -1, so passed() is false either way; skipped tells a
  // tolerated absence from a required one.
  if (!std::filesystem::exists(validators + "/pyhanko_check.py")) {
    check.output = "pyHanko's validator is not at " + validators;
    if (shared_folder_required()) {
      check.output += " (OVLIX_REQUIRE_SHARED=1)";
    } else {
      check.skipped = true;
    }
    return check;
  }
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/checked.pdf";
  write_file(path, pdf);
  std::string command = "PYTHONPATH=" + validators + "/pyhanko:" + validators + "/certvalidator " +
                        "/usr/bin/python3 " + validators + "/pyhanko_check.py " + path +
                        " --trust " + options.trust_pem_path;
  if (!options.password.empty()) command += " --password '" + options.password + "'";
  if (!options.expect_level.empty()) command += " --expect-level " + options.expect_level;
  const CommandResult result = run_command(command);
  run_command("rm -rf " + dir);
  check.exit_code = result.exit_code;
  check.output = result.output;
  return check;
}

size_t dark_pixels(ByteView pdf, int x1, int y1, int x2, int y2) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.pdf", pdf);
  // PDF y grows upwards but the crop offset counts from the top, so the upper edge y2 becomes the
  // start row. With y1 = 700 and y2 = 750 the crop starts at row 42 and is 50 rows high.
  const std::string command = "pdftoppm -gray -r 72 -singlefile -f 1 -l 1 -x " + std::to_string(x1) + " -y " +
                              std::to_string(792 - y2) + " -W " + std::to_string(x2 - x1) + " -H " +
                              std::to_string(y2 - y1) + " '" + dir + "/in.pdf' '" + dir + "/out'";
  if (run_command(command).exit_code != 0) return 0;
  const Bytes image = read_file(dir + "/out.pgm");
  // "P5\n<w> <h>\n255\n" then one byte per pixel.
  size_t at = 0;
  // Stops just past the third newline, at the first pixel byte. An image with fewer newlines
  // leaves at on the end, and the count is 0.
  for (int newlines = 0; at < image.size() && newlines < 3; ++at) newlines += image[at] == '\n';
  return static_cast<size_t>(std::count_if(image.begin() + static_cast<std::ptrdiff_t>(at), image.end(),
                                           [](uint8_t v) { return v < 128; }));
}

}  // namespace ovlix::test
