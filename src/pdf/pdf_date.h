// The date form of PDF strings (ISO 32000-1, 7.9.4).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ovlix::pdf {

// The form as shown to people: the prefix, the year, then fields that may
// each be left off together with all that follow them.
inline constexpr std::string_view kPdfDateForm = "D:YYYYMMDDHHmmSSOHH'mm'";

// True for "D:" followed by a four-digit year and optionally, each only when
// the one before it is there: month 01-12, day 01-31, hour 00-23, minute
// 00-59, second 00-59, the relation to UT ("+", "-" or "Z"), its hours 00-23
// followed by an apostrophe, and its minutes 00-59 (the apostrophe after
// them, which older writers add, is accepted).
bool is_pdf_date(std::string_view text);

// The moment a date names, in seconds since 1970: "YYYY-MM-DDTHH:MM:SSZ"
// (or with an offset "+HH:MM") and PDF dates. Nothing for other text.
std::optional<int64_t> parse_moment(std::string_view text);

}  // namespace ovlix::pdf
