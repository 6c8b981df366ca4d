// The interactive form's field hierarchy: every field with its full name
// (the partial names from the top down, joined by "."), field types
// inherited from parents, and the kids that are fields of their own.
#pragma once

#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/field_walk.h"
#include "pdf/loaded_document.h"

namespace ovlix::fields {

struct FormField {
  QPDFObjectHandle dict;
  std::string full_name;      // decoded text strings
  std::string raw_full_name;  // the strings' bytes as stored (older files hold raw UTF-8)
  bool named(const std::string& name) const { return full_name == name || raw_full_name == name; }
};

// Every field below /AcroForm /Fields, parents before their kids. Only
// dictionaries held by reference with a string /T are fields; widgets
// without /T are not. A node met twice, or deeper than any real form goes,
// ends the walk there.
std::vector<FormField> all_form_fields(pdf::LoadedDocument& document);
// The same for a document opened for reading only.
std::vector<FormField> all_form_fields(QPDF& qpdf);

// The field's /FT, or its nearest parent's when it has none; empty when no
// field on the way up has one.
using pdf::field_type;

// The kids of `field` that are fields themselves (they have a /T).
std::vector<QPDFObjectHandle> kid_fields(QPDFObjectHandle field);

// The kids of `field` that are widgets only (no /T).
std::vector<QPDFObjectHandle> widget_kids(QPDFObjectHandle field);

}  // namespace ovlix::fields
