/*
 * Checks the form of PDF dates and turns dates into seconds. is_pdf_date() moves through the text
 * field by field and accepts an end after any complete one, while parse_moment() reads fixed
 * positions and needs everything down to the seconds. So "D:2024" passes the first but names no
 * moment for the second.
 */
#include "pdf/pdf_date.h"

#include <cctype>
#include <ctime>

namespace ovlix::pdf {
namespace {

// Reads a two-digit field within [low, high] at text[at]; advances `at`.
bool two_digits(std::string_view text, size_t& at, int low, int high) {
  if (at + 2 > text.size()) return false;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  const int value = (a - '0') * 10 + (b - '0');
  if (value < low || value > high) return false;
  at += 2;
  return true;
}


// On text that is too short `out` keeps its old value; on a non-digit it holds the digits read so
// far.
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

bool is_pdf_date(std::string_view text) {
  if (text.size() < 6 || !text.starts_with("D:")) return false;
  for (size_t i = 2; i < 6; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  size_t at = 6;
  // Month, day, hour, minute, second: each optional once the one before it
  // is missing.
  struct Field {
    int low, high;
  };
  // "D:202402" ends cleanly after the month and is accepted; "D:2024021" leaves a lone digit,
  // which two_digits() refuses.
  for (const Field field : {Field{1, 12}, Field{1, 31}, Field{0, 23}, Field{0, 59}, Field{0, 59}}) {
    if (at == text.size()) return true;
    if (!two_digits(text, at, field.low, field.high)) return false;
  }
  if (at == text.size()) return true;
  const char relation = text[at++];
  if (relation != '+' && relation != '-' && relation != 'Z') return false;
  if (at == text.size()) return true;
  if (!two_digits(text, at, 0, 23)) return false;
  if (at == text.size()) return true;
  if (text[at++] != '\'') return false;
  if (at == text.size()) return true;
  if (!two_digits(text, at, 0, 59)) return false;
  if (at < text.size() && text[at] == '\'') ++at;
  return at == text.size();
}

std::optional<int64_t> parse_moment(std::string_view text) {
  const bool pdf_date = text.substr(0, 2) == "D:";
  if (pdf_date) text.remove_prefix(2);
  // The positions of year, month, day, hour, minute, second in each form.
  const size_t iso[] = {0, 5, 8, 11, 14, 17, 19};
  // The last entry is where the zone starts, right behind the seconds. Once the seconds have been
  // read, the text reaches at least that far, so the substr() below stays in range.
  const size_t pdf[] = {0, 4, 6, 8, 10, 12, 14};
  const size_t* at = pdf_date ? pdf : iso;
  // The length test comes first so that the separators can be indexed.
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
  // struct tm counts years from 1900 and months from 0. timegm() takes the fields as UTC, so the
  // machine's own time zone plays no part.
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
  // The minutes follow a separator in "+05:30" and start one place earlier in "+0530".
  const size_t minutes_at = zone.size() > 3 && (zone[3] == ':' || zone[3] == '\'') ? 4 : 3;
  if (zone.size() > minutes_at) digits(zone, minutes_at, 2, zone_minutes);
  const int64_t offset = (zone_hours * 60 + zone_minutes) * 60;
  // A "+" zone is ahead of UTC, so its offset is taken away: 12:00:00+02:00 loses 7200 seconds and
  // becomes 10:00:00 UTC.
  return zone[0] == '+' ? seconds - offset : seconds + offset;
}

}  // namespace ovlix::pdf
