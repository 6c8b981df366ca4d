#include "pdfutil/prepared_document.h"

#include "fields/embed.h"

namespace ovlix {
namespace {

PreparedDocument cut(Bytes saved, const FinalizedRange& range, size_t signature_offset) {
  PreparedDocument prepared;
  prepared.to_be_signed = cut_to_be_signed(saved, range.range);
  prepared.byte_range = range.range;
  prepared.pdf = std::move(saved);
  prepared.signature_offset = signature_offset;
  return prepared;
}

}  // namespace

Result<PreparedDocument> finish_prepared(Bytes saved) {
  OVLIX_TRY_ASSIGN(const FinalizedRange range, finalize_byte_range(saved));
  return cut(std::move(saved), range, npos);
}

Result<PreparedDocument> finish_prepared_at(Bytes saved, size_t signature_offset) {
  OVLIX_TRY_ASSIGN(const FinalizedRange range, finalize_byte_range_at(saved, signature_offset));
  return cut(std::move(saved), range, signature_offset);
}

Result<void> embed_prepared(PreparedDocument& prepared, ByteView cms) {
  if (prepared.signature_offset == npos) return embed_cms(prepared.pdf, cms);
  return embed_cms_at(prepared.pdf, cms, prepared.signature_offset);
}

}  // namespace ovlix
