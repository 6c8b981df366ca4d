// Lays out and builds a visible signature's appearance that carries a
// caller's bytes (a font program or a picture), as signing does: the bytes
// arrive base64 in the options, third-party decoders read them, and the
// appearance's objects (font subsets, image XObjects) are made from them.
#pragma once

#include <string>

#include "appearance/appearance_options.h"
#include "appearance/appearance_streams.h"
#include "base/base64.h"
#include "pdf/object_table.h"

inline std::string as_base64(const uint8_t* data, size_t size) {
  return ovlix::base64_encode(ovlix::ByteView(data, size));
}

inline void draw_appearance(const ovlix::AppearanceRequest& request) {
  auto laid_out = ovlix::lay_out_appearance(request);
  if (!laid_out.ok()) return;
  ovlix::pdf::ObjectTable objects(10);
  (void)ovlix::build_appearance(objects, *laid_out, 0);
  if (laid_out->turned) (void)ovlix::build_appearance(objects, *laid_out, 90);
}
