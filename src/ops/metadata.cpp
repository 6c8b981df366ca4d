/*
 * Turns the metadata text into a list of values and writes them; unreadable text returns before
 * any writing.
 */
#include "ops/metadata.h"

#include "metadata/document_info_writer.h"
#include "options/metadata_options.h"

namespace ovlix {

Result<Bytes> set_metadata(ByteView pdf, std::string_view metadata_text) {
  OVLIX_TRY_ASSIGN(const std::vector<InfoValue> values, read_metadata_options(metadata_text));
  return write_document_info(pdf, values);
}

}  // namespace ovlix
