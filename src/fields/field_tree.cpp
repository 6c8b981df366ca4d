#include "fields/field_tree.h"

#include <set>

namespace ovlix::fields {
namespace {

// Real forms nest a few levels; this only stops hostile files.
constexpr int kMaxDepth = 32;

bool is_field(QPDFObjectHandle node) {
  return node.isIndirect() && node.isDictionary() && node.getKey("/T").isString();
}

std::string joined(const std::string& parent, const std::string& partial) {
  return parent.empty() ? partial : parent + "." + partial;
}

void walk(QPDFObjectHandle kids, const FormField* parent, int depth, std::set<QPDFObjGen>& seen,
          std::vector<FormField>& out) {
  if (!kids.isArray() || depth > kMaxDepth) return;
  for (QPDFObjectHandle node : kids.getArrayAsVector()) {
    if (!is_field(node) || !seen.insert(node.getObjGen()).second) continue;
    QPDFObjectHandle title = node.getKey("/T");
    FormField field{node, joined(parent ? parent->full_name : "", title.getUTF8Value()),
                    joined(parent ? parent->raw_full_name : "", title.getStringValue())};
    out.push_back(field);
    walk(node.getKey("/Kids"), &field, depth + 1, seen, out);
  }
}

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
  QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
  if (!form.isDictionary()) return out;
  std::set<QPDFObjGen> seen;
  walk(form.getKey("/Fields"), nullptr, 0, seen, out);
  return out;
}

std::string field_type(QPDFObjectHandle field) {
  std::set<QPDFObjGen> seen;
  for (int depth = 0; field.isDictionary() && depth <= kMaxDepth; ++depth) {
    if (field.isIndirect() && !seen.insert(field.getObjGen()).second) break;
    QPDFObjectHandle type = field.getKey("/FT");
    if (type.isName()) return type.getName();
    field = field.getKey("/Parent");
  }
  return {};
}

std::vector<QPDFObjectHandle> kid_fields(QPDFObjectHandle field) { return kids_where(field, true); }

std::vector<QPDFObjectHandle> widget_kids(QPDFObjectHandle field) { return kids_where(field, false); }

}  // namespace ovlix::fields
