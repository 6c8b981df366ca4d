#include "appearance/text_metrics.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/utf8.h"

namespace ovlix {
namespace {

// Helvetica advance widths (Adobe core-font metrics) of the WinAnsiEncoding
// codes 0x20..0xFF; 0 marks the five codes the encoding leaves undefined.
constexpr std::array<uint16_t, 224> kHelveticaWidths = {
    // 0x20: space ! " # $ % & ' ( ) * + , - . /   (' is quotesingle)
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    // 0x30: 0-9 : ; < = > ?
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    // 0x40: @ A-O
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    // 0x50: P-Z [ \ ] ^ _
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    // 0x60: ` a-o   (` is grave)
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    // 0x70: p-z { | } ~ (0x7F is not a character)
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 0,
    // 0x80: Euro - quotesinglbase florin quotedblbase ellipsis dagger daggerdbl
    //       circumflex perthousand Scaron guilsinglleft OE - Zcaron -
    556, 0, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 0, 611, 0,
    // 0x90: - quoteleft quoteright quotedblleft quotedblright bullet endash
    //       emdash tilde trademark scaron guilsinglright oe - zcaron Ydieresis
    0, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 0, 500, 667,
    // 0xA0: nbsp exclamdown cent sterling currency yen brokenbar section
    //       dieresis copyright ordfeminine guillemotleft logicalnot hyphen
    //       registered macron
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
    // 0xB0: degree plusminus twosuperior threesuperior acute mu paragraph
    //       periodcentered cedilla onesuperior ordmasculine guillemotright
    //       onequarter onehalf threequarters questiondown
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
    // 0xC0: Agrave..Aring AE Ccedilla Egrave..Edieresis Igrave..Idieresis
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
    // 0xD0: Eth Ntilde Ograve..Odieresis multiply Oslash Ugrave..Udieresis
    //       Yacute Thorn germandbls
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
    // 0xE0: agrave..aring ae ccedilla egrave..edieresis igrave..idieresis
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,
    // 0xF0: eth ntilde ograve..odieresis divide oslash ugrave..udieresis
    //       yacute thorn ydieresis
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
};

// Characters that WinAnsiEncoding places at 0x80..0x9F, by code.
constexpr std::array<char32_t, 32> kWinAnsiSpecials = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

constexpr uint16_t kControlWidth = 500;   // ASCII control characters
constexpr char kReplacement = '?';        // drawn for characters outside WinAnsi

// The WinAnsi code of a non-ASCII character, if the encoding has it.
std::optional<uint8_t> win_ansi_code(char32_t c) {
  if (c >= 0xA0 && c <= 0xFF) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < kWinAnsiSpecials.size(); ++i) {
    if (kWinAnsiSpecials[i] != 0 && kWinAnsiSpecials[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

uint16_t code_width(uint8_t code) { return kHelveticaWidths[code - 0x20]; }

uint16_t char_width(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c <= 0x7E ? code_width(static_cast<uint8_t>(c)) : kControlWidth;
  if (auto code = win_ansi_code(c)) return code_width(*code);
  return code_width(kReplacement);
}

}  // namespace

bool is_win_ansi(char32_t c) { return win_ansi_code(c).has_value(); }

double text_width_em(std::string_view text) {
  uint64_t total = 0;
  size_t at = 0;
  while (at < text.size()) total += char_width(next_code_point(text, at));
  return static_cast<double>(total) / 1000;
}

std::string to_win_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const char32_t c = next_code_point(text, at);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (auto code = win_ansi_code(c)) {
      out += static_cast<char>(*code);
    } else {
      out += kReplacement;
    }
  }
  return out;
}

const TextMeasure& helvetica_measure() {
  static const TextMeasure measure{[](std::string_view text) { return text_width_em(text); },
                                   kBoldWidthFactor};
  return measure;
}

namespace {

// Calls `word` for each run of characters between Unicode white space.
template <typename OnWord>
void for_each_word(std::string_view text, OnWord word) {
  size_t at = 0;
  size_t word_start = std::string_view::npos;
  while (at < text.size()) {
    const size_t start = at;
    const bool space = is_unicode_space(next_code_point(text, at));
    if (space && word_start != std::string_view::npos) {
      word(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) word(text.substr(word_start));
}

}  // namespace

std::vector<std::string> wrap_words(std::string_view text, double max_em) {
  return wrap_words(text, max_em, helvetica_measure());
}

std::vector<std::string> wrap_words(std::string_view text, double max_em, const TextMeasure& measure) {
  std::vector<std::string> lines;
  std::string current;
  for_each_word(text, [&](std::string_view word) {
    std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
    if (max_em >= measure.width_em(candidate)) {
      current = std::move(candidate);
    } else {
      if (!current.empty()) lines.push_back(std::move(current));
      current = std::string(word);
    }
  });
  if (!current.empty()) lines.push_back(std::move(current));

  if (lines.empty()) lines.emplace_back(text);
  return lines;
}

double widest_word_em(std::string_view text, const TextMeasure& measure) {
  double widest = 0;
  for_each_word(text, [&](std::string_view word) { widest = std::max(widest, measure.width_em(word)); });
  return widest;
}

std::vector<TextSegment> split_bold(std::string_view line) {
  std::vector<TextSegment> segments;
  bool bold = false;
  for (;;) {
    const size_t star = line.find('*');
    const std::string_view piece = line.substr(0, star);
    if (!piece.empty()) segments.push_back({std::string(piece), bold});
    if (star == std::string_view::npos) break;
    line.remove_prefix(star + 1);
    bold = !bold;
  }
  return segments;
}

std::vector<TextSegment> styled_segments(std::string_view line, int64_t style) {
  if (style == kBodyLineStyle) return split_bold(line);
  if (style < 0 || static_cast<uint64_t>(style) >= char_count(line)) {
    return {TextSegment{std::string(line), false}};
  }
  const std::string_view regular = first_chars(line, static_cast<size_t>(style));
  std::vector<TextSegment> segments;
  if (!regular.empty()) segments.push_back({std::string(regular), false});
  segments.push_back({std::string(line.substr(regular.size())), true});
  return segments;
}

double segments_width_em(const std::vector<TextSegment>& segments) {
  return segments_width_em(segments, helvetica_measure());
}

double segments_width_em(const std::vector<TextSegment>& segments, const TextMeasure& measure) {
  double width = 0;
  for (const TextSegment& segment : segments) {
    const double regular = measure.width_em(segment.text);
    width += segment.bold ? regular * measure.bold_factor : regular;
  }
  return width;
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  size_t at = 0;
  while (at < text.size()) {
    next_code_point(text, at);
    ++count;
  }
  return count;
}

std::string_view first_chars(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t i = 0; i < count && at < text.size(); ++i) next_code_point(text, at);
  return text.substr(0, at);
}

std::string trim_space(std::string_view text) {
  size_t begin = 0;
  size_t end = 0;  // one past the last character that is not white space
  size_t at = 0;
  bool seen = false;
  while (at < text.size()) {
    const size_t start = at;
    if (!is_unicode_space(next_code_point(text, at))) {
      if (!seen) begin = start;
      seen = true;
      end = at;
    }
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
      if (!text.empty() || lines.empty()) lines.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(newline + 1);
  }
  return lines;
}

}  // namespace ovlix
