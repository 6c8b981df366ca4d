// The signatures and document timestamps of a document as its form lists
// them: each signed field with the values of its signature dictionary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/bytes.h"
#include "pdf/signature_coverage.h"

namespace ovlix::verify {

// A field lock (FieldMDP): which fields the signature forbids changing.
struct FieldLock {
  std::string action;               // "All", "Include" or "Exclude"
  std::vector<std::string> fields;  // the full names listed
};

struct SignatureField {
  std::string field_name;
  bool document_timestamp = false;  // /Type /DocTimeStamp or sub-filter ETSI.RFC3161
  std::string sub_filter;           // without the slash
  std::optional<std::vector<int64_t>> byte_range;  // the /ByteRange numbers, when all are integers
  pdf::SignatureHolder holder;      // how the dictionary is reached, for its revision's copy
  Bytes contents;                   // /Contents as stored, padding included
  std::string claimed_time;         // /M as written, "" when absent
  std::optional<int> docmdp;        // P of a DocMDP reference (certification)
  bool certification = false;       // the catalog's /Perms /DocMDP is this signature
  std::optional<FieldLock> lock;    // FieldMDP reference or the field's /Lock
};

// Every signed signature field below /AcroForm /Fields, in form order. A
// signature value shared by several fields is listed once.
std::vector<SignatureField> signature_fields(QPDF& qpdf);

}  // namespace ovlix::verify
