// Fonts found on the system through fontconfig: the default face for
// appearance text and faces that cover characters it lacks. Only outline
// fonts (TrueType or CFF) qualify; colour-bitmap fonts are skipped. Faces
// are read once per process and shared.
#pragma once

#include <memory>

#include "appearance/font_face.h"

namespace ovlix {

// The default face: DejaVu Sans (fonts-dejavu-core; covers Latin, Greek,
// Cyrillic, and more), or the system's sans-serif outline font when it is
// missing. Null when the system has no outline font at all.
std::shared_ptr<FontFace> default_system_face();

// A face with a glyph for `c`, or null when no font on the system has one.
std::shared_ptr<FontFace> system_face_covering(char32_t c);

}  // namespace ovlix
