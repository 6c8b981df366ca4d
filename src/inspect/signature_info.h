// The signature values a document holds (signatures and document
// timestamps), one report entry each. Entries are objects so that a
// verification report can add to them later.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

#include "base/bytes.h"
#include "fields/field_tree.h"

namespace ovlix::inspect {

struct SignatureReports {
  nlohmann::ordered_json signatures = nlohmann::ordered_json::array();
  nlohmann::ordered_json document_timestamps = nlohmann::ordered_json::array();
  // The signer's common name ("" when unknown) by signed field, for the
  // field list.
  std::map<QPDFObjGen, std::string> signer_by_field;
};

// A field's signature value: its /V when that is a dictionary with
// /Contents; a null handle otherwise.
QPDFObjectHandle signature_value(QPDFObjectHandle field);

// One entry per signed field, in field order (a value shared by several
// fields, one per widget, is listed under each). Each entry:
//   {"field", "sub_filter", "signer", "name", "signing_time", "reason",
//    "location", "timestamp_time", "certification", "byte_range",
//    "covers_whole_file", "revision", "revisions", "coverage_problem"}
// and for document timestamps "time" instead of "timestamp_time".
// `password` opens the revisions of an encrypted document ("" for none).
SignatureReports signatures_report(QPDF& qpdf, ByteView pdf, const std::vector<fields::FormField>& fields,
                                   const std::string& password);

}  // namespace ovlix::inspect
