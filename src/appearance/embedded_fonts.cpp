/*
 * Turns UTF-8 text into content-stream operators that show glyph codes from a growing list of font
 * faces. Opening gives the list its first face and cover appends system faces, which has to happen
 * before a text is measured or shown, since shaping swaps characters without a face for a question
 * mark. Measuring and showing go through the same shaping, so line widths match what is drawn.
 * Faces are only appended, so a face's index stays valid as its resource number and as its place
 * in the parallel list of used glyphs, which showing fills for the later embedding.
 */
#include "appearance/embedded_fonts.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "appearance/system_fonts.h"
#include "appearance/text_metrics.h"
#include "base/utf8.h"
#include "pdf/pdf_value.h"

namespace ovlix {
namespace {

constexpr char32_t kReplacementChar = U'?';

// Positions in the result are the character indexes that shape uses for its runs and that HarfBuzz
// returns as cluster numbers.
std::u32string decode(std::string_view text) {
  std::u32string out;
  size_t at = 0;
  while (at < text.size()) out += next_code_point(text, at);
  return out;
}

hb_unicode_general_category_t category(char32_t c) {
  return hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
}

bool is_mark(char32_t c) {
  const auto g = category(c);
  return g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         g == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Characters that need no glyph of their own: controls, format characters
// (joiners, direction marks) and variation selectors.
bool needs_no_glyph(char32_t c) {
  // Variation selectors have the category of non-spacing marks, so the category test misses them
  // and they are matched by range.
  const auto g = category(c);
  return g == HB_UNICODE_GENERAL_CATEGORY_CONTROL || g == HB_UNICODE_GENERAL_CATEGORY_FORMAT ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool is_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Decimal digits outside the right-to-left ranges count as left-to-right, so the number 123 inside
// a Hebrew line forms its own run and keeps its digit order.
bool is_strong_left(char32_t c) {
  switch (category(c)) {
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
      return !is_right_to_left(c);
    default:
      return false;
  }
}

// A stretch of text shaped in one go: one face, one direction, one script.
struct Run {
  size_t start = 0, end = 0;
  size_t face = 0;
  bool rtl = false;
  hb_script_t script = HB_SCRIPT_COMMON;
  // Nesting depth for order_visually: 0 for left-to-right text in a left-to-right line, 1 for
  // right-to-left text, 2 for left-to-right text inside a right-to-left line.
  int level = 0;
};

// Direction of each character: strong characters their own, marks that of
// their base, neutrals that of equal strong neighbours or else the line's.
std::vector<bool> resolve_directions(const std::u32string& text, bool& line_rtl) {
  const size_t n = text.size();
  std::vector<int> strong(n, -1);  // 1 right-to-left, 0 left-to-right, -1 neutral
  for (size_t i = 0; i < n; ++i) {
    if (is_right_to_left(text[i])) strong[i] = 1;
    else if (is_strong_left(text[i])) strong[i] = 0;
    else if (is_mark(text[i]) && i > 0) strong[i] = strong[i - 1];
  }
  // The first strong character decides the line's direction; a text without one, such as a row of
  // dashes, runs left to right.
  line_rtl = false;
  for (int s : strong) {
    if (s >= 0) {
      line_rtl = s == 1;
      break;
    }
  }
  std::vector<bool> rtl(n, line_rtl);
  for (size_t i = 0; i < n;) {
    if (strong[i] >= 0) {
      rtl[i] = strong[i] == 1;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && strong[j] < 0) ++j;
    // At either end of the text there is no neighbour, so the value stays -1 and the stretch takes
    // the line's direction. Between a Latin and a Hebrew letter the neighbours differ, with the
    // same outcome.
    const int before = i > 0 ? strong[i - 1] : -1;
    const int after = j < n ? strong[j] : -1;
    const bool value = (before >= 0 && before == after) ? before == 1 : line_rtl;
    for (size_t k = i; k < j; ++k) rtl[k] = value;
    i = j;
  }
  return rtl;
}

// Reverses every maximal sequence of runs at or above each level, from the
// highest down to 1 (the reordering rule of the bidirectional algorithm).
void order_visually(std::vector<Run>& runs) {
  int highest = 0;
  for (const Run& run : runs) highest = std::max(highest, run.level);
  // Levels 1, 2, 1 (Hebrew, number, Hebrew) show the effect: the pass for 2 reverses one run alone
  // and changes nothing, the pass for 1 reverses all three, so the last Hebrew run comes first.
  // Glyphs inside a run are left to HarfBuzz, which already returns them in visual order.
  for (int level = highest; level >= 1; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
}

// The first byte tells the sequence length and each further byte carries six bits: U+0416 becomes
// D0 96.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Always four digits, because the fonts use Identity-H, where a code is two bytes. Bits above the
// low sixteen are cut off.
std::string hex4(uint32_t code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", code & 0xFFFF);
  return buffer;
}

}  // namespace

bool needs_unicode_font(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const char32_t c = next_code_point(text, at);
    if (c >= 0x80 && !is_win_ansi(c)) return true;
  }
  return false;
}

// Characters below U+0020 are given by number alone, so that a line feed does not break up the
// message.
std::string describe_char(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  std::string out = buffer;
  if (c >= 0x20) {
    out += " '";
    append_utf8(out, c);
    out += "'";
  }
  return out;
}

// On success there is exactly one face, which shape relies on when it falls back to face 0. The
// caller's bytes are copied into a shared buffer for the face.
Result<std::shared_ptr<EmbeddedFonts>> EmbeddedFonts::open(const std::optional<Bytes>& font_data) {
  auto fonts = std::make_shared<EmbeddedFonts>();
  if (font_data) {
    OVLIX_TRY_ASSIGN(auto face, FontFace::open(std::make_shared<const Bytes>(*font_data), 0));
    fonts->faces_.push_back(std::move(face));
  } else {
    auto face = default_system_face();
    if (!face) return make_error("no outline font found on this system");
    fonts->faces_.push_back(std::move(face));
  }
  fonts->used_.resize(1);
  return fonts;
}

// The list order is the priority: the face chosen at opening wins over system faces added later.
std::optional<size_t> EmbeddedFonts::face_for(char32_t c) const {
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (faces_[i]->glyph_for(c)) return i;
  }
  return std::nullopt;
}

std::vector<char32_t> EmbeddedFonts::cover(std::string_view text) {
  std::vector<char32_t> missing;
  for (char32_t c : decode(text)) {
    if (needs_no_glyph(c) || face_for(c)) continue;
    // A face found here joins the list at once, so later characters it also covers are met by
    // face_for and do not add it again.
    auto face = system_face_covering(c);
    if (face) {
      faces_.push_back(std::move(face));
      used_.emplace_back();
    } else if (std::find(missing.begin(), missing.end(), c) == missing.end()) {
      missing.push_back(c);
    }
  }
  return missing;
}

// Splits the text into runs of one face, direction and script, orders them visually and shapes
// each. Nothing is recorded, so measuring a text does not enlarge the subset.
std::vector<PlacedGlyph> EmbeddedFonts::shape(std::string_view utf8) const {
  std::u32string text = decode(utf8);
  const size_t n = text.size();
  if (n == 0) return {};

  // Face, direction and script of each character.
  std::vector<size_t> face(n, 0);
  std::vector<hb_script_t> script(n, HB_SCRIPT_COMMON);
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = text[i];
    // Marks, spaces and format characters stay in the previous character's face if it has them,
    // even when an earlier face does too. Otherwise the run would split and a mark could not be
    // positioned on its base.
    const bool follows = i > 0 && (needs_no_glyph(c) || is_mark(c) || is_unicode_space(c));
    if (follows && faces_[face[i - 1]]->glyph_for(c)) {
      face[i] = face[i - 1];
    } else if (auto found = face_for(c)) {
      face[i] = *found;
    } else if (needs_no_glyph(c)) {
      face[i] = i > 0 ? face[i - 1] : 0;
    } else {
      // The replacement is made in the text itself, so the question mark is also what the glyph is
      // later said to stand for.
      text[i] = kReplacementChar;
      face[i] = face_for(kReplacementChar).value_or(0);
    }
    const hb_script_t s = hb_unicode_script(unicode, text[i]);
    const bool weak = s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
    script[i] = weak && i > 0 ? script[i - 1] : s;
  }
  // Going backwards lets the script travel over several characters: in "(1a" the digit takes Latin
  // from the letter, then the bracket takes it from the digit.
  for (size_t i = n; i-- > 1;) {  // leading weak characters take the script that follows
    if (script[i - 1] == HB_SCRIPT_COMMON || script[i - 1] == HB_SCRIPT_INHERITED) script[i - 1] = script[i];
  }
  bool line_rtl = false;
  const std::vector<bool> rtl = resolve_directions(text, line_rtl);

  std::vector<Run> runs;
  for (size_t i = 0; i < n; ++i) {
    if (runs.empty() || runs.back().face != face[i] || runs.back().rtl != rtl[i] ||
        runs.back().script != script[i]) {
      const int level = rtl[i] ? (line_rtl ? 1 : 1) : (line_rtl ? 2 : 0);
      runs.push_back(Run{i, i + 1, face[i], rtl[i], script[i], level});
    } else {
      runs.back().end = i + 1;
    }
  }
  order_visually(runs);

  std::vector<PlacedGlyph> placed;
  hb_buffer_t* buffer = hb_buffer_create();
  for (const Run& run : runs) {
    hb_buffer_clear_contents(buffer);
    // HarfBuzz gets the whole text with the run's range, so it sees the neighbouring characters as
    // context for joining, and its cluster numbers index the whole text.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(n),
                        static_cast<unsigned>(run.start), static_cast<int>(run.end - run.start));
    hb_buffer_set_direction(buffer, run.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, run.script);
    // Direction and script are already set, so this fills in only the language.
    hb_buffer_guess_segment_properties(buffer);
    const FontFace& font = *faces_[run.face];
    hb_shape(font.hb_font(), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const double scale = 1000.0 / font.upem();

    // Each cluster's characters go to its glyphs: one each when the counts
    // agree, else all to the cluster's first glyph.
    std::vector<uint32_t> starts;
    // Cluster numbers fall along a right-to-left run, so they are sorted to find where each
    // cluster's characters end.
    for (unsigned g = 0; g < count; ++g) starts.push_back(info[g].cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    const size_t first = placed.size();
    for (unsigned g = 0; g < count; ++g) {
      placed.push_back(PlacedGlyph{run.face, info[g].codepoint, pos[g].x_advance * scale,
                                   pos[g].x_offset * scale, pos[g].y_offset * scale, {}});
    }
    for (size_t k = 0; k < starts.size(); ++k) {
      const size_t begin = starts[k];
      const size_t end = k + 1 < starts.size() ? starts[k + 1] : run.end;
      std::vector<size_t> members;  // in logical order
      for (unsigned g = 0; g < count; ++g) {
        if (info[g].cluster == starts[k]) members.push_back(first + g);
      }
      if (run.rtl) std::reverse(members.begin(), members.end());
      const std::u32string chars = text.substr(begin, end - begin);
      // An "fi" ligature is one glyph for two characters and gets both. Where one character yields
      // two glyphs, the first gets it and the second keeps an empty text.
      if (members.size() == chars.size()) {
        for (size_t m = 0; m < members.size(); ++m) placed[members[m]].text = chars.substr(m, 1);
      } else {
        placed[members.front()].text = chars;
      }
    }
  }
  hb_buffer_destroy(buffer);
  return placed;
}

double EmbeddedFonts::width_em(std::string_view text) const {
  double total = 0;
  for (const PlacedGlyph& glyph : shape(text)) total += glyph.advance;
  return total / 1000;
}

// The CID if the face has one for the glyph, else the glyph id. The embedding keys widths and text
// by the same code, so both sides must ask here.
uint32_t EmbeddedFonts::code_of(size_t i, uint32_t glyph) const {
  return faces_[i]->cid_of(glyph).value_or(glyph);
}

std::string EmbeddedFonts::show(std::string_view text, double size) {
  std::string out;
  std::optional<size_t> current_face;
  double pen = 0;     // where shaping puts the next glyph's origin
  double cursor = 0;  // where the text position is after the last glyph
  double rise = 0;
  bool open = false;
  // Tf and Ts are not allowed inside a TJ array, so the array is closed before either is written.
  auto close = [&] {
    if (open) out += "]TJ\n";
    open = false;
  };
  for (const PlacedGlyph& glyph : shape(text)) {
    const FontFace& font = *faces_[glyph.face];
    if (current_face != glyph.face) {
      close();
      out += "/U" + std::to_string(glyph.face) + " " + pdf::format_fixed(size, 2) + " Tf\n";
      current_face = glyph.face;
    }
    if (std::abs(glyph.y_offset - rise) > 0.01) {
      close();
      rise = glyph.y_offset;
      out += pdf::format_fixed(rise * size / 1000, 2) + " Ts\n";
    }
    if (!open) out += "[";
    open = true;
    // TJ numbers are thousandths of an em and move backwards, hence the sign change. If a glyph
    // 600 wide is kerned to an advance of 550, the cursor is at 600 and the pen at 550, so 50 is
    // written and the next glyph moves left.
    const double adjust = pen + glyph.x_offset - cursor;
    if (std::abs(adjust) > 0.01) out += pdf::format_fixed(-adjust, 2);
    const uint32_t code = code_of(glyph.face, glyph.glyph);
    out += "<" + hex4(code) + ">";
    auto& used = used_[glyph.face];
    // A glyph code can map to only one text, so the first non-empty one is kept.
    if (!used.count(glyph.glyph) || used[glyph.glyph].empty()) used[glyph.glyph] = glyph.text;
    // A renderer advances by the font's own width, not by the shaped advance.
    cursor = pen + glyph.x_offset + font.advance_milli(glyph.glyph);
    pen += glyph.advance;
  }
  close();
  // Text rise outlives the TJ operator and would shift whatever text is shown next.
  if (rise != 0) out += "0 Ts\n";
  return out;
}

}  // namespace ovlix
