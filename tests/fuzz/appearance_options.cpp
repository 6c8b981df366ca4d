// The appearance keys of an options document and the layout computed from
// them.
#include <cstdint>
#include <string>

#include "options/appearance_reader.h"
#include "cabi/call_frame.h"
#include "options/options_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto checked = ovlix::cabi::input_text(text.c_str());
  if (!checked.ok()) return 0;
  auto doc = ovlix::parse_options_json(*checked);
  if (!doc.ok()) return 0;
  (void)ovlix::build_appearance_options(*doc).ok();
  return 0;
}
