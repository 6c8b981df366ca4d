#include "pdfutil/prepared_document.h"

namespace ovlix {

Result<PreparedDocument> finish_prepared(Bytes saved) {
  OVLIX_TRY_ASSIGN(const FinalizedRange range, finalize_byte_range(saved));
  PreparedDocument prepared;
  prepared.to_be_signed = cut_to_be_signed(saved, range.range);
  prepared.byte_range = range.range;
  prepared.pdf = std::move(saved);
  return prepared;
}

}  // namespace ovlix
