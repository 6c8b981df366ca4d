// Text of the visible signature: Helvetica advance widths, the WinAnsi bytes
// a text is drawn with, word wrapping, and the regular and bold parts of a
// styled line.
//
// Text is drawn with the standard Type 1 fonts Helvetica and Helvetica-Bold
// in WinAnsiEncoding, so only the characters of that encoding can be shown.
// Every character is measured as it is drawn: a WinAnsi character with its
// Helvetica width, any other non-ASCII character as the "?" that replaces
// it. ASCII control characters are written unchanged and measured as 500.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ovlix {

// Bold text is estimated as this factor times its regular width.
inline constexpr double kBoldWidthFactor = 1.07;

// Line styles: a line from the `body` option, with inline bold marked by
// "*"; a line drawn entirely in the regular font. A style k >= 0 draws the
// first k characters regular and the rest bold.
inline constexpr int64_t kBodyLineStyle = -2;
inline constexpr int64_t kRegularLineStyle = -1;

// The sum of the Helvetica advance widths of the characters of UTF-8 `text`,
// in em (1/1000 of the font metrics).
double text_width_em(std::string_view text);

// Whether WinAnsiEncoding has the non-ASCII character `c`.
bool is_win_ansi(char32_t c);

// The bytes that show UTF-8 `text` in a WinAnsi-encoded font: ASCII as is,
// WinAnsi characters as their one byte, anything else as "?".
std::string to_win_ansi(std::string_view text);

// Splits `text` at runs of Unicode white space into words and fills lines
// of at most `max_em` (a word wider than that stands alone on its line).
// Text without any word gives one line equal to the whole text.
std::vector<std::string> wrap_words(std::string_view text, double max_em);

// How wide a text is drawn, in em, and how much wider its bold form is.
struct TextMeasure {
  std::function<double(std::string_view)> width_em;
  double bold_factor = kBoldWidthFactor;
};

// Helvetica's widths (text_width_em) and the estimated bold factor.
const TextMeasure& helvetica_measure();

// wrap_words with widths from `measure`.
std::vector<std::string> wrap_words(std::string_view text, double max_em, const TextMeasure& measure);

// The width in em of the widest word of `text` (words as wrap_words splits them).
double widest_word_em(std::string_view text, const TextMeasure& measure);

struct TextSegment {
  std::string text;
  bool bold = false;
  bool operator==(const TextSegment&) const = default;
};

// The segments of a body line: the pieces between "*", every second one
// bold, empty pieces left out.
std::vector<TextSegment> split_bold(std::string_view line);

// The segments a line of the given style is drawn as, in order. A regular
// line (or a style at or beyond the line's length) is one regular segment,
// even when empty.
std::vector<TextSegment> styled_segments(std::string_view line, int64_t style);

// The estimated width in em of segments drawn one after the other.
double segments_width_em(const std::vector<TextSegment>& segments);
double segments_width_em(const std::vector<TextSegment>& segments, const TextMeasure& measure);

// Unicode scalar values in UTF-8 `text`.
size_t char_count(std::string_view text);
// The first `count` characters of UTF-8 `text` (all of it when shorter).
std::string_view first_chars(std::string_view text, size_t count);
// `text` without Unicode white space at either end.
std::string trim_space(std::string_view text);
// The lines of a multi-line option: split at "\n", a "\r" before it
// removed, no final empty line after a trailing line break.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace ovlix
