#include "pdf/signature_count.h"

#include <set>

#include "pdf/field_walk.h"

namespace ovlix::pdf {
namespace {

void collect_signatures(QPDF& qpdf, std::set<QPDFObjGen>& signatures) {
  walk_form_fields(qpdf, FieldKids::kAll, [&](const FieldNode& node) {
    QPDFObjectHandle field = node.dict;
    QPDFObjectHandle value = field.getKey("/V");
    if (value.isDictionary() && value.hasKey("/Contents")) {
      signatures.insert(value.isIndirect() ? value.getObjGen() : field.getObjGen());
    }
    return true;
  });
}

}  // namespace

size_t count_signatures(QPDF& qpdf) {
  std::set<QPDFObjGen> signatures;
  try {
    collect_signatures(qpdf, signatures);
  } catch (const std::exception&) {
    // The object model throws on damaged objects. A damaged form is
    // reported by the stages that use it; a count only answers whether
    // signatures are there, so what was counted before the damage stands.
  }
  return signatures.size();
}

}  // namespace ovlix::pdf
