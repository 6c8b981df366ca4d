// The placeholder locator and embedding a CMS into arbitrary bytes. The
// first byte picks the CMS length, so that both "fits" and "too big" are
// reached; the rest is the PDF.
#include <cstdint>

#include "fields/embed.h"
#include "pdfutil/byte_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ovlix::Bytes cms(size_t{data[0]} * 4, 0xA5);
  ovlix::Bytes pdf(data + 1, data + size);
  (void)ovlix::locate_contents(pdf).ok();
  ovlix::Bytes finalized = pdf;
  (void)ovlix::finalize_byte_range(finalized).ok();
  (void)ovlix::embed_cms(pdf, cms).ok();
  return 0;
}
