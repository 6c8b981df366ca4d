// An incremental save may repeat the "%PDF-1.x" header inside the appended
// section. Such a stray header is blanked into a comment of the same length.
#pragma once

#include <span>

#include "base/bytes.h"

namespace ovlix {

// In bytes[from, end), overwrites every "%PDF-1." with "%" and seven spaces,
// then continues after the eight overwritten bytes (the seven matched ones
// and the minor-version digit that follows). Headers of other major versions
// and everything before `from` stay as they are. The length never changes.
void blank_stray_headers(std::span<uint8_t> bytes, size_t from);

}  // namespace ovlix
