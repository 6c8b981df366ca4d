// Embedding a CMS into arbitrary bytes: the placeholder is looked up through
// the file's last cross-reference section, then the CMS is checked and
// written. The first byte picks the CMS length, so that both "fits" and "too
// big" are reached; the rest is the PDF.
#include <cstdint>

#include "ops/embed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A minimal SignedData ContentInfo header followed by filler.
  ovlix::Bytes cms = {0x30, 0x0F, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  cms.resize(cms.size() + size_t{data[0]} * 4, 0xA5);
  ovlix::Bytes pdf(data + 1, data + size);
  (void)ovlix::embed_signature(pdf, cms).ok();
  return 0;
}
