#include "verify/verify_options.h"

#include <cctype>
#include <ctime>

#include <nlohmann/json.hpp>

#include "options/json_values.h"
#include "options/options_json.h"

namespace ovlix::verify {
namespace {

bool digits(std::string_view text, size_t at, size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<int64_t> parse_moment(std::string_view text) {
  const bool pdf_date = text.substr(0, 2) == "D:";
  if (pdf_date) text.remove_prefix(2);
  // The positions of year, month, day, hour, minute, second in each form.
  const size_t iso[] = {0, 5, 8, 11, 14, 17, 19};
  const size_t pdf[] = {0, 4, 6, 8, 10, 12, 14};
  const size_t* at = pdf_date ? pdf : iso;
  if (!pdf_date && (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
                    text[13] != ':' || text[16] != ':')) {
    return std::nullopt;
  }
  int year, month, day, hour, minute, second;
  if (!digits(text, at[0], 4, year) || !digits(text, at[1], 2, month) || !digits(text, at[2], 2, day) ||
      !digits(text, at[3], 2, hour) || !digits(text, at[4], 2, minute) || !digits(text, at[5], 2, second)) {
    return std::nullopt;
  }
  struct tm parts {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  int64_t seconds = static_cast<int64_t>(timegm(&parts));
  std::string_view zone = text.substr(at[6]);
  if (zone.empty() || zone == "Z" || zone.substr(0, 1) == "Z") return seconds;
  int zone_hours = 0, zone_minutes = 0;
  if ((zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, zone_hours)) return std::nullopt;
  const size_t minutes_at = zone.size() > 3 && (zone[3] == ':' || zone[3] == '\'') ? 4 : 3;
  if (zone.size() > minutes_at) digits(zone, minutes_at, 2, zone_minutes);
  const int64_t offset = (zone_hours * 60 + zone_minutes) * 60;
  return zone[0] == '+' ? seconds - offset : seconds + offset;
}

Result<VerifyOptions> read_verify_options(std::string_view json) {
  VerifyOptions options;
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(json));
  options.trust_pems = read_text_list(doc, keys::trust);
  if (const auto trust = read_text(doc, keys::trust)) options.trust_pems.push_back(*trust);
  options.online = read_flag(doc, keys::online).value_or(false);
  options.password = read_text(doc, keys::password).value_or("");
  if (const auto time = read_text(doc, keys::time)) {
    options.time = parse_moment(*time);
    if (!options.time) return make_error("time: not a date: " + *time);
  }
  return options;
}

}  // namespace ovlix::verify
