// Verifying every signature and document timestamp of a PDF, as a JSON
// report (docs/verify.md lists its keys).
#pragma once

#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "base/result.h"
#include "options/verify_options.h"

namespace ovlix::verify {

// Messages: "could not open the PDF: {}" (unreadable, or wrong password),
// those of TrustRoots::from_pems. Everything a signature fails is reported
// inside the report, not as an error.
Result<nlohmann::json> verify_document(ByteView pdf, const VerifyOptions& options);

}  // namespace ovlix::verify
