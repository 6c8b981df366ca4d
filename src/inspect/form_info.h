// The interactive form as a signer meets it: every field with its type,
// the state of signature fields and where each widget sits.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

#include "fields/field_tree.h"
#include "inspect/page_info.h"

namespace ovlix::inspect {

// {"present", "xfa", "need_appearances", "fields": [...]}; each field:
//   {"name", "type", "read_only", "widgets": [{"page", "rect"}]}
// and for signature fields also "signed" and "signer". `signers` holds the
// signer's common name by signed field.
nlohmann::ordered_json form_report(QPDF& qpdf, const std::vector<fields::FormField>& fields, const PageIndex& pages,
                           const std::map<QPDFObjGen, std::string>& signers);

// The type as reported: "text", "checkbox", "radio", "pushbutton", "combo",
// "list", "signature", or "unknown".
std::string field_kind(QPDFObjectHandle field);

}  // namespace ovlix::inspect
