// A caller's font program (`font_data`) through the appearance: FreeType
// opens it, HarfBuzz shapes the text with it (left to right and right to
// left), and its subset is embedded.
#include <cstdint>

#include "caller_appearance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ovlix::AppearanceRequest request;
  request.font_data = as_base64(data, size);
  request.cn = "Jos\u00e9 Zo\u00eb office";
  request.reason = "\u03a9\u03bc\u03ad\u03b3\u03b1 \u05e9\u05dc\u05d5\u05dd";
  request.missing_glyphs = "replace";
  draw_appearance(request);
  return 0;
}
