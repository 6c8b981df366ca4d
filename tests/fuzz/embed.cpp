// Embedding a CMS into a prepared PDF: the placeholder is looked up through
// the file's last cross-reference section, then the CMS is checked and
// written. The input is a two-byte big-endian CMS length, the CMS, then the
// PDF. The seeds pair a real SignedData from the test credentials with the
// prepared file it was made for (with and without room for it), so that
// mutations land around a CMS that is accepted and written.
#include <algorithm>
#include <cstdint>

#include "ops/embed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t cms_size = std::min(size_t{data[0]} << 8 | data[1], size - 2);
  const ovlix::ByteView cms(data + 2, cms_size);
  ovlix::Bytes pdf(data + 2 + cms_size, data + size);
  (void)ovlix::embed_signature(pdf, cms).ok();
  return 0;
}
