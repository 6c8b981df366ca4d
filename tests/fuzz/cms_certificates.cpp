// Collecting the certificates of a CMS, timestamp tokens included, and the
// signer's display name of each.
#include <cstdint>

#include "cms/cms_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const auto& certificate : ovlix::cms_certificates(ovlix::ByteView(data, size))) {
    (void)ovlix::signer_display_name(certificate);
  }
  return 0;
}
