#include "pdf_checks.h"

#include <optional>
#include <sstream>

#include "test_support.h"

namespace ovlix::test {

PdfCheck check_pdf(ByteView pdf) {
  PdfCheck check;
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/checked.pdf";
  write_file(path, pdf);
  const CommandResult qpdf = run_command("qpdf --check " + path);
  check.qpdf_exit = qpdf.exit_code;
  check.qpdf_output = qpdf.output;
  const CommandResult sig = run_command("pdfsig -nocert " + path);
  check.pdfsig_output = sig.output;
  run_command("rm -rf " + dir);

  std::istringstream lines(sig.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Signature #", 0) == 0) {
      check.signatures.emplace_back();
      continue;
    }
    if (check.signatures.empty()) continue;
    SignatureReport& s = check.signatures.back();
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

bool last_signature_valid_and_total(const PdfCheck& check) {
  if (check.signatures.empty()) return false;
  const SignatureReport& s = check.signatures.back();
  return s.validation == "Signature is Valid." && s.total_document;
}

}  // namespace ovlix::test
