// A caller's picture (`image_data`, PNG or JPEG) through the appearance:
// libpng or libjpeg decodes it, and it becomes the image XObject (with a
// soft mask for a PNG's alpha) in place of the built-in logo.
#include <cstdint>

#include "caller_appearance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ovlix::AppearanceRequest request;
  request.image_data = as_base64(data, size);
  request.cn = "Fuzz Signer";
  draw_appearance(request);
  return 0;
}
