// The stages of two-phase signing that its memory and file variants share
// (ops/two_phase.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "ops/sign.h"
#include "ops/sign_stages.h"
#include "ops/signing_state.h"
#include "ops/two_phase.h"
#include "options/sign_options.h"
#include "pdf/split_file.h"

namespace ovlix {

inline constexpr std::string_view kDocumentChanged =
    "the prepared document does not match the messageDigest of the signed attributes";

struct BegunDocument {
  BegunSignature begun;      // `state` not yet encoded
  SigningState state;        // all but the document itself
  PreparedSignature prepared;
};

// Everything up to `to_sign`; the covered bytes' digest comes from `digest`
// when it is set.
Result<BegunDocument> begin_document(ByteView pdf, ByteView certificates, std::string_view options_text,
                                     const CoveredDigest& digest);

// What finish's options give: only what the state must not hold.
struct FinishOptions {
  std::optional<HttpCredentials> tsa_auth;
  std::optional<HttpCredentials> doc_tsa_auth;
  std::optional<std::string> open_password;
};
// Read before the state, so that every finish reads its options whatever
// state it is given.
Result<FinishOptions> read_finish_options(std::string_view options_text);

struct FinishSettings {
  SignOptions options;  // the later stages, as the state chose them
  std::optional<std::string> document_password;
};
Result<FinishSettings> finish_settings(const FinishOptions& given, const SigningState& state);

// The prepared document of `state` over `document`; takes the state's
// revocation values.
PreparedSignature prepared_from_state(SigningState& state, SplitFile document);

// Checks the value, then the CMS, embedding and later stages.
Result<SplitFile> finish_document(SigningState& state, PreparedSignature& prepared, ByteView signature,
                                  const FinishSettings& settings);

}  // namespace ovlix
