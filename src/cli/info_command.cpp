// `ovlix info`: the library's document report, as readable lines or as the
// JSON itself.
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "files.h"
#include "options_document.h"
#include "ovlix.h"

namespace ovlix_cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kUsage = "ovlix info IN.pdf [--password PASSWORD|@PASSWORD_FILE] [--json]";

// Strings lose their JSON quotes, null becomes "unknown", and the rest prints as JSON, so the
// number 128 gives 128.
std::string text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "unknown";
  return value.dump();
}

std::string rect_text(const Json& rect) {
  if (!rect.is_array()) return "[no rectangle]";
  std::string out = "[";
  for (size_t i = 0; i < rect.size(); ++i) out += (i ? " " : "") + rect[i].dump();
  return out + "]";
}

// On a const Json, [] does not add a missing key, so the keys read below must be in the object.
// Their values may be null, which text() prints as "unknown".
void print_encryption(std::ostream& out, const Json& encryption) {
  if (encryption.is_null()) {
    out << "Encryption: none\n";
    return;
  }
  out << "Encryption: " << text(encryption["method"]) << " (" << text(encryption["filter"]) << " handler, V"
      << text(encryption["version"]) << " R" << text(encryption["revision"]) << ", "
      << text(encryption["key_length"]) << "-bit key), opened with the " << text(encryption["opened_with"])
      << " password";
  // The document can be open although the given password was refused, so this tells the user why
  // it opened anyway.
  if (encryption["password_given"] == true && encryption["password_accepted"] == false) {
    out << " (the password given was not accepted; the user password is empty)";
  }
  out << "\n";
  std::string allowed, refused;
  for (const auto& [name, value] : encryption["permissions"].items()) {
    // "value" sits among the named permissions but goes in neither list. A name counts as allowed
    // only when it is exactly true; null or a number lands in the refused list.
    if (name == "value") continue;
    std::string& list = value == true ? allowed : refused;
    list += (list.empty() ? "" : ", ") + name;
  }
  out << "  allowed: " << (allowed.empty() ? "nothing" : allowed) << "\n";
  out << "  not allowed: " << (refused.empty() ? "nothing" : refused) << "\n";
}

void print_pages(std::ostream& out, const Json& report) {
  out << "Pages: " << text(report["page_count"]) << "\n";
  for (const Json& page : report["pages"]) {
    out << "  page " << page["number"] << ": ";
    if (page["width"].is_null()) out << "no media box";
    else out << page["width"].dump() << " x " << page["height"].dump() << " pt";
    out << ", rotation " << page["rotation"] << "\n";
  }
}

std::string widgets_text(const Json& widgets) {
  if (widgets.empty()) return "no widget";
  std::string out;
  for (const Json& widget : widgets) {
    if (!out.empty()) out += "; ";
    // A widget without a page still shows its rectangle. Two widgets read like "page 1 [0 0 200
    // 50]; page 3 [0 0 90 20]".
    out += widget["page"].is_null() ? "no page" : "page " + widget["page"].dump();
    out += " " + rect_text(widget["rect"]);
  }
  return out;
}

void print_form(std::ostream& out, const Json& form) {
  if (form["present"] != true) {
    out << "Form: none\n";
    return;
  }
  out << "Form: " << form["fields"].size() << " field" << (form["fields"].size() == 1 ? "" : "s");
  if (form["xfa"] == true) out << ", XFA form";
  if (form["need_appearances"] == true) out << ", NeedAppearances set";
  out << "\n";
  for (const Json& field : form["fields"]) {
    out << "  field " << text(field["name"]) << ": " << text(field["type"]);
    // Fields that lack this key get neither note. The test must come before the lookup, since []
    // on a const object needs the key to exist.
    if (field.contains("signed")) {
      out << (field["signed"] == true ? ", signed" : ", empty");
      if (field["signed"] == true) out << " by " << text(field["signer"]);
    }
    if (field["read_only"] == true) out << ", read-only";
    out << ", " << widgets_text(field["widgets"]) << "\n";
  }
}

// The first match wins: a coverage problem outranks the whole-file flag, which outranks the
// revision numbers. Revision 1 of 3 gives "covers revision 1 of 3"; an entry that matches none of
// these falls to the last line.
std::string coverage_text(const Json& entry) {
  if (entry.contains("coverage_problem") && entry["coverage_problem"].is_string()) {
    return "covers no revision as signed (" + text(entry["coverage_problem"]) + ")";
  }
  if (entry["covers_whole_file"] == true) return "covers the whole file";
  if (entry["revision"].is_number()) {
    return "covers revision " + entry["revision"].dump() + " of " + entry["revisions"].dump();
  }
  return "covers part of the file";
}

void print_signatures(std::ostream& out, const char* title, const char* label, const Json& entries) {
  out << title << ": " << (entries.empty() ? "none" : std::to_string(entries.size())) << "\n";
  for (const Json& entry : entries) {
    out << "  " << label << " " << text(entry["field"]) << ": signer " << text(entry["signer"]);
    // A "time" key is used even when its value is null, which prints as "unknown"; signing_time is
    // read only when that key is absent.
    const Json& time = entry.contains("time") ? entry["time"] : entry["signing_time"];
    out << ", time " << text(time) << ", sub-filter " << text(entry["sub_filter"]);
    if (entry.contains("certification") && entry["certification"].is_number()) {
      out << ", certification level " << entry["certification"];
    }
    out << ", " << coverage_text(entry) << "\n";
  }
}

void print_report(std::ostream& out, const std::string& path, const Json& report) {
  out << path << ": PDF " << text(report["pdf_version"]) << ", " << report["file_size"] << " bytes\n";
  print_encryption(out, report["encryption"]);
  print_pages(out, report);
  print_form(out, report["form"]);
  print_signatures(out, "Signatures", "signature", report["signatures"]);
  print_signatures(out, "Document timestamps", "timestamp", report["document_timestamps"]);
}

}  // namespace

// Collects the flags and one path in any order, asks the library for the report, and prints it as
// JSON or as lines. Returns 1 for a failed read or operation, 2 for wrong usage and 3 for an
// internal error. Words not taken as flags count as paths, so "a.pdf --password" makes two and
// gives the usage.
int run_info(const Args& args) {
  std::vector<std::string> positional;
  std::optional<std::string> password;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--password" && i + 1 < args.size()) {
      password = password_argument(args[++i]);
      if (!password) return 1;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) {
    std::cerr << "usage: " << kUsage << "\n";
    return 2;
  }
  auto pdf = read_input(positional[0]);
  if (!pdf) return 1;
  OptionsDocument options;
  // Tests whether the flag was given, not its text, so an empty password is still passed on.
  if (password) options.set("password", *password);
  const std::string options_text = options.text();

  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = ovlix_document_info(pdf->data(), pdf->size(), options_text.c_str(), &out, &out_len);
  // The buffer holds the report or the error message, so it is copied before being freed, on both
  // outcomes.
  const std::string result(reinterpret_cast<const char*>(out), out_len);
  ovlix_free(out, out_len);
  if (status != OVLIX_OK) {
    std::cerr << "ovlix: " << result << "\n";
    return status == OVLIX_ERROR ? 1 : 3;
  }
  // The false turns parse exceptions off; bad text gives a discarded value instead.
  const Json report = Json::parse(result, nullptr, false);
  if (report.is_discarded()) {
    std::cerr << "ovlix: the report is not JSON\n";
    return 3;
  }
  if (json) {
    // Invalid UTF-8 is written as a replacement character, where the default handler would throw.
    std::cout << report.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
  }
  // The lines are gathered first, so an exception while formatting leaves no half report on
  // standard output.
  std::ostringstream lines;
  print_report(lines, positional[0], report);
  std::cout << lines.str();
  return 0;
}

}  // namespace ovlix_cli
