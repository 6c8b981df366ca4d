// One face of a font program held in memory: its glyph lookup and advances
// through HarfBuzz, and what embedding it needs to know (outline format, the
// CIDs of a CID-keyed CFF program, metrics for the font descriptor).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

struct hb_face_t;
struct hb_font_t;

namespace ovlix {

struct FontMetrics {  // in 1/1000 em
  int64_t ascent = 800, descent = -200, cap_height = 700;
  int64_t bbox[4] = {0, -200, 1000, 900};
};

class FontFace {
 public:
  // Fails when the bytes hold no usable face at `index`
  // ("not a TrueType or OpenType font").
  static Result<std::shared_ptr<FontFace>> open(std::shared_ptr<const Bytes> bytes, unsigned index);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // The glyph the cmap gives `c`, if any (glyph 0 counts as none).
  std::optional<uint32_t> glyph_for(char32_t c) const;
  // Advance of a glyph in 1/1000 em.
  double advance_milli(uint32_t glyph) const;
  unsigned upem() const { return upem_; }
  bool has_cff() const { return cff_; }
  // For a CID-keyed CFF program, the CID of a glyph; otherwise nothing.
  std::optional<uint32_t> cid_of(uint32_t glyph) const;
  bool cid_keyed() const { return cid_keyed_; }
  std::string postscript_name() const;
  FontMetrics metrics() const;

  hb_face_t* hb_face() const { return face_; }
  hb_font_t* hb_font() const { return font_; }
  const std::shared_ptr<const Bytes>& bytes() const { return bytes_; }
  unsigned index() const { return index_; }

 private:
  FontFace() = default;
  std::shared_ptr<const Bytes> bytes_;
  unsigned index_ = 0;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  unsigned upem_ = 1000;
  bool cff_ = false;
  bool cid_keyed_ = false;
  void* ft_face_ = nullptr;  // FT_Face, for CID lookups
};

}  // namespace ovlix
