/*
 * Flattens the form's field tree into a list and splits a field's kids by whether they have a /T,
 * with one filter serving both kinds of kid.
 */
#include "fields/field_tree.h"

namespace ovlix::fields {
namespace {

// Kids held directly fall in neither group, since an update can only rewrite an object that has a
// number.
std::vector<QPDFObjectHandle> kids_where(QPDFObjectHandle field, bool with_title) {
  std::vector<QPDFObjectHandle> out;
  QPDFObjectHandle kids = field.getKey("/Kids");
  if (!kids.isArray()) return out;
  for (QPDFObjectHandle kid : kids.getArrayAsVector()) {
    if (kid.isIndirect() && kid.isDictionary() && kid.hasKey("/T") == with_title) out.push_back(kid);
  }
  return out;
}

}  // namespace

std::vector<FormField> all_form_fields(pdf::LoadedDocument& document) {
  return all_form_fields(document.qpdf());
}

std::vector<FormField> all_form_fields(QPDF& qpdf) {
  std::vector<FormField> out;
  pdf::walk_form_fields(qpdf, pdf::FieldKids::kTitled, [&](const pdf::FieldNode& node) {
    // Only dictionaries held by reference are fields here; the walk goes
    // on below fields only.
    if (!node.titled || !node.dict.isIndirect()) return false;
    // Recorded before the walk goes on to the kids, which puts parents first.
    out.push_back(FormField{node.dict, node.full_name(), node.raw_full_name()});
    return true;
  });
  return out;
}

std::vector<QPDFObjectHandle> kid_fields(QPDFObjectHandle field) { return kids_where(field, true); }

std::vector<QPDFObjectHandle> widget_kids(QPDFObjectHandle field) { return kids_where(field, false); }

}  // namespace ovlix::fields
