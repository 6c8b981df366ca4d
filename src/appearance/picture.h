// Pictures of the visible signature: decoding a PNG or JPEG file into what
// an image XObject needs (JPEG colour data and a zlib-compressed alpha
// channel), and adding those image XObjects to an update.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "appearance/color.h"
#include "base/result.h"
#include "pdf/object_table.h"

namespace ovlix {

struct DecodedPicture {
  Bytes jpeg;                  // baseline JFIF, RGB 4:4:4, quality 92
  std::optional<Bytes> alpha;  // one byte per pixel, zlib level 9
  uint32_t width = 0;          // pixels
  uint32_t height = 0;
  // A lossless picture: zlib-compressed RGB samples, drawn instead of `jpeg`.
  std::optional<Bytes> rgb;
};

// A picture of the caller's (the `image_data` option): a PNG keeps every
// pixel (lossless RGB, its alpha as a soft mask when not opaque); a JPEG
// is re-encoded as decode_picture does. Messages are the decoders' own
// ("not a PNG or JPEG file", "picture is too large (W x H pixels)", ...).
Result<DecodedPicture> decode_user_picture(ByteView file);

// Adds a picture that does not live for the process: its bytes are copied
// into the update.
pdf::ObjRef add_image_xobject_copy(pdf::ObjectTable& objects, const DecodedPicture& picture);

// A PNG or JPEG file drawn over `backdrop`: lossless RGB samples and no
// alpha, for documents that allow no transparency (PDF/A-1). Add it with
// add_image_xobject_copy. Messages are the decoders' own.
Result<DecodedPicture> opaque_picture(ByteView file, const RgbColor& backdrop);

// Decodes PNG or JPEG file bytes. Message: "decode image: {}".
Result<DecodedPicture> decode_picture(ByteView file);

// Adds the soft mask (when there is alpha) and then the image; returns the
// image's reference. The picture's bytes are referenced, not copied, so it
// must outlive `objects` (the built-in pictures live for the process).
pdf::ObjRef add_image_xobject(pdf::ObjectTable& objects, const DecodedPicture& picture);

// The two pictures carried by the library (PNG files).
ByteView builtin_logo_png();         // 500 x 500 RGBA
ByteView builtin_check_mark_png();   // 1024 x 1024 RGBA

// The same two pictures as decode_picture makes them, run at build time
// (tools/encode_picture.cpp), so that no process pays for the JPEG and
// zlib encoding. Made once per process, on first use.
const DecodedPicture& builtin_logo_picture();
const DecodedPicture& builtin_check_mark_picture();

}  // namespace ovlix
