/*
 * Asks fontconfig for a ranked list of fonts and turns the first usable one into a shared
 * FontFace. Both public functions build a pattern and hand it to best_outline_face, which filters
 * on font metadata before face_of and load_face touch a file. One mutex guards both cache maps and
 * is held for the whole lookup, file reads included; it is not recursive, so neither public
 * function may call the other. A character lookup remembers its answer, while the default lookup
 * sorts again but reuses loaded faces.
 */
#include "appearance/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace ovlix {
namespace {

constexpr const char* kDefaultFamily = "DejaVu Sans";

struct FaceCache {
  std::mutex mutex;
  // Keyed by path and index because one font file can hold several faces. A null value records a
  // file that was read but gave no face, so it is not parsed again.
  std::map<std::pair<std::string, int>, std::shared_ptr<FontFace>> faces;
  // Null is a remembered answer too: a character without a face costs one search, not one per
  // call.
  std::map<char32_t, std::shared_ptr<FontFace>> covering;
};

FaceCache& cache() {
  static FaceCache* made = new FaceCache();  // never destroyed: faces are shared until exit
  return *made;
}

FcConfig* config() {
  static FcConfig* made = FcInitLoadConfigAndFonts();
  return made;
}

// The face at `file`/`index`, read once. Called with the cache locked.
std::shared_ptr<FontFace> load_face(const std::string& file, int index) {
  auto& faces = cache().faces;
  if (auto found = faces.find({file, index}); found != faces.end()) return found->second;
  std::ifstream in(file, std::ios::binary);
  // Returns before the map is written, so an unreadable file is tried again on the next request.
  if (!in) return nullptr;
  auto bytes = std::make_shared<Bytes>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  auto face = FontFace::open(std::move(bytes), static_cast<unsigned>(index));
  std::shared_ptr<FontFace> result = face ? *face : nullptr;
  faces[{file, index}] = result;
  return result;
}

bool is_outline_font(FcPattern* font) {
  FcBool outline = FcFalse;
  if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return false;
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string kind(reinterpret_cast<const char*>(format));
  return kind == "TrueType" || kind == "CFF";
}

std::shared_ptr<FontFace> face_of(FcPattern* font) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  // Index keeps its initial 0 when the pattern has none, which selects the file's first face.
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  return load_face(reinterpret_cast<const char*>(file), index);
}

// The outline fonts fontconfig ranks best for `pattern`, best first; the
// first whose face passes `accept` wins.
template <typename Accept>
std::shared_ptr<FontFace> best_outline_face(FcPattern* pattern, Accept accept) {
  FcConfigSubstitute(config(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // FcFalse turns trimming off, so fonts that add no new characters to the list stay candidates.
  FcFontSet* sorted = FcFontSort(config(), pattern, FcFalse, nullptr, &result);
  std::shared_ptr<FontFace> chosen;
  for (int i = 0; sorted != nullptr && i < sorted->nfont && !chosen; ++i) {
    FcPattern* font = sorted->fonts[i];
    // Both tests read only the pattern, so rejected fonts cost no file access.
    if (!is_outline_font(font) || !accept(font)) continue;
    auto face = face_of(font);
    if (face) chosen = face;
  }
  if (sorted != nullptr) FcFontSetDestroy(sorted);
  // The pattern is consumed here; callers must not use or destroy it afterwards.
  FcPatternDestroy(pattern);
  return chosen;
}

}  // namespace

std::shared_ptr<FontFace> default_system_face() {
  std::lock_guard lock(cache().mutex);
  if (config() == nullptr) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kDefaultFamily));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>("Book"));
  return best_outline_face(pattern, [](FcPattern*) { return true; });
}

std::shared_ptr<FontFace> system_face_covering(char32_t c) {
  std::lock_guard lock(cache().mutex);
  if (auto found = cache().covering.find(c); found != cache().covering.end()) return found->second;
  std::shared_ptr<FontFace> chosen;
  if (config() != nullptr) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // The pattern holds its own reference to the set, so the local one can go.
    FcCharSetDestroy(wanted);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // fontconfig's charset is the font's cmap; the face is asked again in
    // case it maps the character to nothing drawable.
    chosen = best_outline_face(pattern, [c](FcPattern* font) {
      FcCharSet* charset = nullptr;
      return FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch &&
             FcCharSetHasChar(charset, c);
    });
    if (chosen && !chosen->glyph_for(c)) chosen = nullptr;
  }
  cache().covering[c] = chosen;
  return chosen;
}

}  // namespace ovlix
