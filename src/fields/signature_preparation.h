// Preparing a PDF for signing: a signature dictionary with empty
// placeholders, the signature field and its widgets, registered in the form
// and on the pages, saved as an incremental update with its byte range
// final.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "appearance/appearance_options.h"
#include "base/bytes.h"
#include "base/result.h"
#include "options/placements.h"
#include "pdf/prepared_document.h"

namespace ovlix {

struct PrepareRequest {
  ByteView pdf;
  const AppearanceOptions* appearance = nullptr;  // needed when placements exist
  std::vector<SignaturePlacement> placements;     // empty: invisible signature
  std::string mode = "single";
  std::string field_name = "Ovlix_1";
  std::string sub_filter = "adbe.pkcs7.detached";
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> signer_name;
  std::optional<std::string> signing_time;
  uint64_t contents_size = 16384;
  int64_t certify = 0;                    // 1..3 certifies
  std::vector<std::string> lock_fields;
  // An encrypted input's password: the update is encrypted like the input.
  std::optional<std::string> password;
};

// Messages: "load PDF: {}", those of check_changes_allowed (a document
// certified with no changes allowed), "page {} not found", "the PDF has no
// pages", that of check_placements_on_pages (a placement off its page),
// that of DocumentUpdate::include_made_pages (a page held directly in the
// tree of a signed document), the object model's own text for a malformed catalog or form, and
// those of the byte-range container. A new field's name, and with a field
// per placement each numbered name, is chosen not to collide with any
// existing field name.
Result<PreparedDocument> prepare_signature(const PrepareRequest& request);

}  // namespace ovlix
