// ovlix verify: the verification report of a signed PDF, as a readable
// summary or as the library's JSON.
#include <iostream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "files.h"
#include "options_document.h"
#include "ovlix.h"

namespace ovlix_cli {
namespace {

constexpr int kExitValid = 0;
// Also returned when an input cannot be read or the library answers OVLIX_ERROR, so 1 does not
// prove that a signature was examined.
constexpr int kExitNotValid = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInternal = 3;
constexpr int kExitNoSignature = 4;

const char* kUsage = "usage: ovlix verify FILE [--trust PEM]... [--online] [--password PW] [--json] [--time DATE]";

// A missing field reads as null and so gives the fallback, as does a number or an object; no type
// error is thrown.
std::string text_or(const nlohmann::json& value, const char* fallback) {
  return value.is_string() ? value.get<std::string>() : fallback;
}

// Takes the report by value: reading a key that an entry lacks (document
// timestamps have no level, for one) then gives null, where reading a const
// object would be undefined.
void print_summary(nlohmann::json report) {
  // If the key is missing this becomes null, which has size 0 and loops zero times, so the summary
  // shows "0 signatures".
  auto& signatures = report["signatures"];
  std::cout << signatures.size() << (signatures.size() == 1 ? " signature" : " signatures") << " in "
            << report.value("revisions", 0) << (report.value("revisions", 0) == 1 ? " revision" : " revisions")
            << (report.value("revision_boundaries", "") == "signature_ranges"
                    ? " (the cross-reference chain does not read; revisions taken from the signed ranges)"
                    : "")
            << "\n";
  int n = 0;
  for (auto& s : signatures) {
    // Document timestamps skip the "signed at" and "PAdES level" lines further down.
    const bool stamp = s["kind"] == "document_timestamp";
    std::cout << "\n" << ++n << ". " << (stamp ? "document timestamp" : "signature") << " in field '"
              << s.value("field", "") << "': " << s.value("verdict", "") << "\n";
    if (s["signer"].is_object()) std::cout << "   signer:        " << text_or(s["signer"]["subject"], "") << "\n";
    if (!stamp) std::cout << "   signed at:     " << text_or(s["signing_time"]["claimed"], "(not stated)") << "\n";
    // The object test guards the nested reads: indexing a JSON string or number by key would
    // throw. An entry without a timestamp has no such line.
    if (s["timestamp"].is_object()) {
      std::cout << "   timestamp:     " << text_or(s["timestamp"]["time"], "") << " by "
                << text_or(s["timestamp"]["authority"], "?") << (s["timestamp"]["valid"] == true ? "" : " (not valid)")
                << "\n";
    }
    std::cout << "   format:        " << text_or(s["sub_filter"], "?");
    if (s["digest_algorithm"].is_string()) std::cout << ", " << s["digest_algorithm"].get<std::string>();
    std::cout << "\n";
    auto& coverage = s["coverage"];
    // The order decides the wording: a range that matches no revision is reported first, then
    // whole-file coverage, then an earlier revision. With revision 1, revisions 2 and
    // appended_bytes 5120 the third case prints "revision 1 of 2 (5120 bytes appended after it)".
    // A missing covers_revision is null, not false, and falls through to the later tests.
    if (coverage["covers_revision"] == false) {
      std::cout << "   covers:        no revision as signed: " << text_or(coverage["problem"], "") << "\n";
    } else if (coverage["whole_file"] == true) {
      std::cout << "   covers:        the whole file\n";
    } else if (coverage["revision"].is_number()) {
      std::cout << "   covers:        revision " << coverage["revision"] << " of " << coverage["revisions"] << " ("
                << coverage["appended_bytes"] << " bytes appended after it)\n";
    } else {
      std::cout << "   covers:        part of the file, not ending at a revision\n";
    }
    // Comparing with true makes a missing or non-boolean field count as the bad outcome: no
    // "intact" value prints BROKEN, and the chain line works the same way.
    std::cout << "   integrity:     " << (s["integrity"]["intact"] == true ? "intact" : "BROKEN") << "\n";
    std::cout << "   chain:         " << (s["chain"]["trusted"] == true ? "trusted" : "not trusted") << "\n";
    std::cout << "   revocation:    " << text_or(s["revocation"]["status"], "") << "\n";
    if (s["modifications"].is_object()) {
      auto& m = s["modifications"];
      std::cout << "   changes after: " << (m["changes"].is_array() ? m["changes"].size() : 0)
                << (m["allowed"] == true ? " (allowed)" : " (NOT ALLOWED)") << "\n";
    }
    if (!stamp) std::cout << "   PAdES level:   " << text_or(s["pades_level"], "none") << "\n";
    // Only the first missing item is shown; the JSON output carries the full list.
    if (s["pades_level_missing"].is_array() && !s["pades_level_missing"].empty()) {
      std::cout << "   next level:    " << text_or(s["pades_level_missing"][0], "") << "\n";
    }
    std::cout << "   validated at:  " << text_or(s["validation_time"], "") << " ("
              << text_or(s["validation_time_source"], "") << ")\n";
    for (const auto& problem : s["problems"]) std::cout << "   problem:       " << text_or(problem, "") << "\n";
  }
  std::cout << "\nverdict: " << text_or(report["verdict"], "") << "\n";
}

}  // namespace

// Collects the flags into one options document, reads the PDF, calls the library and turns the
// verdict into an exit code. An argument that cannot be used ends the command before the PDF is
// read.
int run_verify(const Args& args) {
  std::string file;
  bool json_output = false;
  OptionsDocument options;
  nlohmann::json trust = nlohmann::json::array();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but comes last fails its own branch, is refused as a file name
    // because of its dash, and ends in the usage message.
    const bool has_value = i + 1 < args.size();
    if (a == "--json") {
      json_output = true;
    } else if (a == "--online") {
      options.set("online", true);
    } else if (a == "--trust" && has_value) {
      // Each --trust adds one PEM text to the array, in command-line order; the array enters the
      // options only after the loop.
      auto pem = read_input(args[++i]);
      if (!pem) return kExitNotValid;
      trust.push_back(pem->text());
    } else if (a == "--password" && has_value) {
      auto password = password_argument(args[++i]);
      if (!password) return kExitNotValid;
      options.set("password", *password);
    } else if (a == "--time" && has_value) {
      options.set("time", args[++i]);
    } else if (file.empty() && (a.empty() || a[0] != '-' || a == "-")) {
      file = a;
    } else {
      std::cerr << kUsage << "\n";
      return kExitUsage;
    }
  }
  if (file.empty()) {
    std::cerr << kUsage << "\n";
    return kExitUsage;
  }
  auto pdf = read_input(file);
  if (!pdf) return kExitNotValid;
  // Set even when no --trust was given, so the library receives a JSON object with at least this
  // key. Being an array, the value needs the table kind "text list".
  options.set("trust", std::move(trust));
  // Kept in a named string so that the pointer from c_str() stays valid during the call.
  const std::string options_text = options.text();
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = ovlix_verify(pdf->data(), pdf->size(), options_text.c_str(), &out, &out_len);
  // The buffer holds the report on success and the error message otherwise; it is copied before
  // being freed because both uses come later.
  const std::string text(reinterpret_cast<const char*>(out), out_len);
  ovlix_free(out, out_len);
  if (status != OVLIX_OK) {
    std::cerr << "ovlix: " << text << "\n";
    return status == OVLIX_ERROR ? kExitNotValid : kExitInternal;
  }
  const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
  // A report that does not parse is printed as it came, even without --json.
  if (json_output || report.is_discarded()) std::cout << text << "\n";
  else print_summary(report);
  const std::string verdict = report.is_discarded() ? "" : text_or(report["verdict"], "");
  // The exit code follows the verdict in both output forms. A verdict other than these two, or an
  // unparsable report, gives 1.
  if (verdict == "no_signatures") return kExitNoSignature;
  return verdict == "valid" ? kExitValid : kExitNotValid;
}

}  // namespace ovlix_cli
