/*
 * Fills the placeholders in the tail of a saved file: first the byte range, later the CMS.
 */
#include "pdf/prepared_document.h"

namespace ovlix {

Result<PreparedDocument> finish_prepared(SplitFile saved, const SignaturePlaceholder& placeholder) {
  PreparedDocument prepared;
  OVLIX_TRY_ASSIGN(prepared.byte_range,
                   write_byte_range(saved.tail, saved.head.size(), saved.size(), placeholder));
  // Moved only now, because the call above still reads the sizes and tail of `saved`.
  prepared.file = std::move(saved);
  prepared.placeholder = placeholder;
  return prepared;
}

Result<void> embed_prepared(PreparedDocument& prepared, ByteView cms) {
  return write_contents(prepared.file.tail, prepared.file.head.size(), prepared.placeholder, cms);
}

}  // namespace ovlix
