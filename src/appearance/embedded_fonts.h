// Appearance text in embedded fonts: the chosen (or default) face and the
// system faces that cover what it lacks, HarfBuzz shaping with a simple
// bidirectional ordering, and the content-stream operators that show a text
// as glyph codes. The glyphs shown are recorded so that each face is written
// once at the end as a subset (see font_embedding.h).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "appearance/font_face.h"
#include "base/result.h"

namespace ovlix {

// What to do with a character no font covers.
enum class MissingGlyphs { kReplace, kFail };

// One glyph as placed by shaping, in visual order; lengths in 1/1000 em.
struct PlacedGlyph {
  size_t face = 0;
  uint32_t glyph = 0;
  double advance = 0, x_offset = 0, y_offset = 0;
  std::u32string text;  // the characters the glyph stands for (may be empty)
};

class EmbeddedFonts {
 public:
  // `font_data`: the caller's font program (a TrueType or OpenType file, or
  // a collection whose first face is used), or nothing for the default.
  static Result<std::shared_ptr<EmbeddedFonts>> open(const std::optional<Bytes>& font_data);

  // Adds system faces for the characters of `text` the current faces lack.
  // Returns the characters that no face covers.
  std::vector<char32_t> cover(std::string_view text);

  std::vector<PlacedGlyph> shape(std::string_view text) const;
  // The width of the shaped text in em.
  double width_em(std::string_view text) const;
  // Operators that show `text` at the current text position, switching to
  // the faces' resources (/U0, /U1...) at `size`. Records the glyphs.
  std::string show(std::string_view text, double size);

  size_t face_count() const { return faces_.size(); }
  const FontFace& face(size_t i) const { return *faces_[i]; }
  // The glyph code written for a glyph of face `i`.
  uint32_t code_of(size_t i, uint32_t glyph) const;
  // The glyphs of face `i` shown so far, with the text each stands for.
  const std::map<uint32_t, std::u32string>& used_glyphs(size_t i) const { return used_[i]; }

 private:
  std::optional<size_t> face_for(char32_t c) const;
  std::vector<std::shared_ptr<FontFace>> faces_;
  std::vector<std::map<uint32_t, std::u32string>> used_;
};

// True when UTF-8 `text` has a character outside WinAnsiEncoding.
bool needs_unicode_font(std::string_view text);

// "U+0416 'Ж'" for messages.
std::string describe_char(char32_t c);

}  // namespace ovlix
