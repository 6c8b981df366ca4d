// UTF-8 validation with precise fault descriptions, and the Unicode
// White_Space set used by the options reader and the PEM reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace ovlix {

// Returns nothing when `bytes` is valid UTF-8, else the fault description:
// "invalid utf-8 sequence of N bytes from index I" (N = length of the
// offending sequence, I = where it starts) or, when the input ends inside a
// sequence that was valid so far, "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_fault(ByteView bytes);
inline std::optional<std::string> utf8_fault(std::string_view text) {
  return utf8_fault(as_bytes(text));
}
inline bool is_valid_utf8(ByteView bytes) { return !utf8_fault(bytes).has_value(); }

// Unicode White_Space property (U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t code_point);

// Decodes the code point at text[at] of valid UTF-8 text; advances `at`.
char32_t next_code_point(std::string_view text, size_t& at);

// True when valid UTF-8 `text` is empty or only Unicode white space.
bool is_blank(std::string_view text);

// Removes every Unicode white-space character from valid UTF-8 text.
std::string strip_unicode_space(std::string_view text);

}  // namespace ovlix
