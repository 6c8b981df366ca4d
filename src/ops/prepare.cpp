/*
 * Copies parsed option values into a preparation request and, for external signing, runs the
 * preparation on it. Options and appearance come from the same parsed document, and an error in
 * either returns before preparation starts.
 */
#include "ops/prepare.h"

#include "fields/signature_dict.h"
#include "options/appearance_reader.h"
#include "options/options_json.h"
#include "options/sign_options.h"

namespace ovlix {

PrepareRequest prepare_request(ByteView pdf, const SignOptions& options,
                               const AppearanceOptions& appearance) {
  PrepareRequest request;
  request.pdf = pdf;
  // Only the address is stored, so the appearance must outlive the request; in
  // prepare_with_options the local lasts until prepare_signature has returned.
  request.appearance = &appearance;
  request.placements = options.placements;
  request.mode = options.mode;
  request.field_name = options.field_name;
  request.sub_filter = std::string(options.pades ? fields::kSubFilterCades : fields::kSubFilterPkcs7);
  request.reason = options.reason;
  request.location = options.location;
  request.signer_name = options.signer_name;
  request.signing_time = options.signing_time;
  request.contents_size = options.contents_size;
  request.certify = options.certify;
  request.lock_fields = options.lock_fields;
  return request;
}

Result<PreparedDocument> prepare_with_options(ByteView pdf, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(options_text));
  OVLIX_TRY_ASSIGN(const SignOptions options, read_sign_options(doc, Operation::kPrepare));
  // One placement or more passes true here, an empty list false, so the options must be read
  // first.
  OVLIX_TRY_ASSIGN(const AppearanceOptions appearance,
                   appearance_if_visible(doc, !options.placements.empty()));
  return prepare_signature(prepare_request(pdf, options, appearance));
}

}  // namespace ovlix
