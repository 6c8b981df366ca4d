/*
 * Opens one face of a font held in memory and answers questions about its glyphs, widths, name and
 * metrics. HarfBuzz serves these lookups in font units, which are converted to 1/1000 em on the
 * way out. FreeType is opened only for CFF outlines, to map glyphs to CIDs, and those calls run
 * under one process-wide mutex.
 */
#include "appearance/font_face.h"

#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include <hb-ot.h>
#include <hb.h>

namespace ovlix {
namespace {

// One FreeType library for the process; FreeType wants face creation and
// destruction on one library serialised.
std::mutex& freetype_mutex() {
  static std::mutex mutex;
  return mutex;
}

FT_Library freetype() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    FT_Init_FreeType(&made);
    return made;
  }();
  return library;
}

// Division drops the fraction towards zero: 1900 units at 2048 per em give 927. A zero upem
// returns the units unchanged instead of dividing by zero.
int64_t to_milli(int64_t units, unsigned upem) {
  return upem == 0 ? units : units * 1000 / static_cast<int64_t>(upem);
}

// Big-endian and signed: the bytes FF 38 give -200. The caller must ensure that at + 1 lies within
// the data.
int64_t read_i16(const char* data, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint8_t>(data[at]) << 8) |
                                                    static_cast<uint8_t>(data[at + 1])));
}

}  // namespace

Result<std::shared_ptr<FontFace>> FontFace::open(std::shared_ptr<const Bytes> bytes, unsigned index) {
  std::shared_ptr<FontFace> face(new FontFace());
  face->bytes_ = std::move(bytes);
  face->index_ = index;
  // The blob borrows the bytes without copying them, so bytes_ must hold them for as long as the
  // HarfBuzz objects live.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes_->data()),
                                   static_cast<unsigned>(face->bytes_->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  face->face_ = hb_face_create(blob, index);
  hb_blob_destroy(blob);
  // hb_face_create returns an empty face rather than null for data it cannot use, so a glyph count
  // of zero marks failure.
  if (hb_face_get_glyph_count(face->face_) == 0) {
    return make_error("not a TrueType or OpenType font");
  }
  face->upem_ = hb_face_get_upem(face->face_);
  face->font_ = hb_font_create(face->face_);
  hb_font_set_scale(face->font_, static_cast<int>(face->upem_), static_cast<int>(face->upem_));
  hb_blob_t* cff = hb_face_reference_table(face->face_, HB_TAG('C', 'F', 'F', ' '));
  face->cff_ = hb_blob_get_length(cff) > 0;
  hb_blob_destroy(cff);
  hb_blob_t* glyf = hb_face_reference_table(face->face_, HB_TAG('g', 'l', 'y', 'f'));
  const bool has_glyf = hb_blob_get_length(glyf) > 0;
  hb_blob_destroy(glyf);
  if (!face->cff_ && !has_glyf) return make_error("the font has no outlines");
  // A FreeType failure does not fail open: cid_keyed_ stays false, and cid_of then returns nothing
  // for every glyph.
  if (face->cff_) {
    std::lock_guard lock(freetype_mutex());
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(freetype(), face->bytes_->data(), static_cast<FT_Long>(face->bytes_->size()),
                           static_cast<FT_Long>(index), &ft) == 0) {
      face->ft_face_ = ft;
      FT_Bool keyed = 0;
      face->cid_keyed_ = FT_Get_CID_Is_Internally_CID_Keyed(ft, &keyed) == 0 && keyed;
    }
  }
  return face;
}

// Also runs when open returns early with font_ still null, which HarfBuzz accepts. bytes_ is
// released only after this body.
FontFace::~FontFace() {
  if (ft_face_ != nullptr) {
    std::lock_guard lock(freetype_mutex());
    FT_Done_Face(static_cast<FT_Face>(ft_face_));
  }
  hb_font_destroy(font_);
  hb_face_destroy(face_);
}

std::optional<uint32_t> FontFace::glyph_for(char32_t c) const {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(font_, c, &glyph) || glyph == 0) return std::nullopt;
  return glyph;
}

double FontFace::advance_milli(uint32_t glyph) const {
  return static_cast<double>(hb_font_get_glyph_h_advance(font_, glyph)) * 1000.0 / upem_;
}

std::optional<uint32_t> FontFace::cid_of(uint32_t glyph) const {
  if (!cid_keyed_ || ft_face_ == nullptr) return std::nullopt;
  // Faces are shared between threads; FreeType's are not safe to share.
  std::lock_guard lock(freetype_mutex());
  FT_UInt cid = 0;
  if (FT_Get_CID_From_Glyph_Index(static_cast<FT_Face>(ft_face_), glyph, &cid) != 0) return std::nullopt;
  return cid;
}

std::string FontFace::postscript_name() const {
  char name[128];
  unsigned size = sizeof name;
  if (hb_ot_name_get_utf8(face_, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name) == 0) {
    return "Font";
  }
  std::string clean;
  // Keeps only ASCII letters, digits, hyphens and underscores, so "My Font" gives "MyFont"; an
  // empty result falls back to "Font".
  for (const char* p = name; *p != 0; ++p) {
    const char c = *p;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (plain) clean += c;
  }
  return clean.empty() ? "Font" : clean;
}

FontMetrics FontFace::metrics() const {
  FontMetrics m;
  hb_position_t value = 0;
  if (hb_ot_metrics_get_position(font_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &value)) {
    m.ascent = to_milli(value, upem_);
  }
  if (hb_ot_metrics_get_position(font_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &value)) {
    m.descent = to_milli(value, upem_);
  }
  if (hb_ot_metrics_get_position(font_, HB_OT_METRICS_TAG_CAP_HEIGHT, &value) && value > 0) {
    m.cap_height = to_milli(value, upem_);
  } else {
    // The ascent must be settled before this point: a font without a positive cap height takes it,
    // even when it is the default.
    m.cap_height = m.ascent;
  }
  hb_blob_t* head = hb_face_reference_table(face_, HB_TAG('h', 'e', 'a', 'd'));
  unsigned length = 0;
  const char* data = hb_blob_get_data(head, &length);
  // The head table holds xMin, yMin, xMax and yMax as 16-bit values at offsets 36 to 43; a shorter
  // table leaves the default box.
  if (length >= 44) {
    for (size_t i = 0; i < 4; ++i) m.bbox[i] = to_milli(read_i16(data, 36 + 2 * i), upem_);
  }
  hb_blob_destroy(head);
  return m;
}

}  // namespace ovlix
