// The whole document report: what a signer needs to know before signing.
#pragma once

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

#include "base/bytes.h"
#include "inspect/encryption_info.h"

namespace ovlix::inspect {

// {"pdf_version", "file_size", "encryption", "page_count", "pages", "form",
//  "signatures", "document_timestamps"}; see docs/document-info.md.
// `qpdf` has `pdf` open. The object model may throw on damaged objects.
nlohmann::ordered_json document_report(QPDF& qpdf, ByteView pdf, const PasswordUse& password);

}  // namespace ovlix::inspect
