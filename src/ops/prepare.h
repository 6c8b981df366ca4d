// ovlix_prepare: the first step of external signing, and the request that
// the one-shot signing hands to the preparation.
#pragma once

#include <string_view>

#include "appearance/appearance_options.h"
#include "base/bytes.h"
#include "base/result.h"
#include "fields/signature_preparation.h"
#include "options/sign_options.h"
#include "pdf/prepared_document.h"

namespace ovlix {

// A request carrying the option values of one operation (keys the operation
// does not read hold their defaults).
PrepareRequest prepare_request(ByteView pdf, const SignOptions& options,
                               const AppearanceOptions& appearance);

// ovlix_prepare: reads the options document ("pades" false by default,
// "contents_size" 16384 by default, empty reason, location and signer_name
// written as given) and prepares the PDF for external signing.
Result<PreparedDocument> prepare_with_options(ByteView pdf, std::string_view options_text);

}  // namespace ovlix
