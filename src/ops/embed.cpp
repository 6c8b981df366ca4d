/*
 * Fills a signature placeholder in the caller's own buffer; finding it and checking the CMS both
 * come before the write.
 */
#include "ops/embed.h"

#include "cms/cms_reader.h"
#include "pdf/signature_locator.h"

namespace ovlix {

Result<void> embed_signature(std::span<uint8_t> pdf, ByteView cms) {
  OVLIX_TRY_ASSIGN(const SignaturePlaceholder placeholder, pdf::locate_last_signature(pdf));
  if (!is_signed_data(cms)) return make_error("the CMS is not a ContentInfo holding a SignedData");
  return write_contents(pdf, 0, placeholder, cms);
}

}  // namespace ovlix
