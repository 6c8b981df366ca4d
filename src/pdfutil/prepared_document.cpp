#include "pdfutil/prepared_document.h"

#include "fields/embed.h"

namespace ovlix {

Result<PreparedDocument> finish_prepared(SplitFile saved) {
  OVLIX_TRY_ASSIGN(const FinalizedRange range, finalize_byte_range(saved.tail, saved.head.size()));
  PreparedDocument prepared;
  prepared.byte_range = range.range;
  prepared.file = std::move(saved);
  return prepared;
}

Result<PreparedDocument> finish_prepared_at(Bytes saved, size_t signature_offset) {
  OVLIX_TRY_ASSIGN(const FinalizedRange range, finalize_byte_range_at(saved, signature_offset));
  PreparedDocument prepared;
  prepared.byte_range = range.range;
  prepared.file.tail = std::move(saved);
  prepared.signature_offset = signature_offset;
  return prepared;
}

Result<void> embed_prepared(PreparedDocument& prepared, ByteView cms) {
  // The placeholder is always in the tail: a new signature dictionary is
  // part of what was written after the input.
  if (prepared.signature_offset == npos) return embed_cms(prepared.file.tail, cms);
  return embed_cms_at(prepared.file.tail, cms, prepared.signature_offset);
}

}  // namespace ovlix
