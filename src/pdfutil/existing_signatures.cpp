#include "pdfutil/existing_signatures.h"

#include <set>
#include <vector>

namespace ovlix::pdf {
namespace {

bool holds_signature(QPDFObjectHandle field) {
  QPDFObjectHandle value = field.getKey("/V");
  return value.isDictionary() && value.hasKey("/Contents");
}

}  // namespace

size_t count_signatures(QPDF& qpdf) {
  size_t count = 0;
  try {
    QPDFObjectHandle fields = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    if (!fields.isArray()) return 0;
    // Walked with a stack and a visited set: a form may be deep, and a
    // damaged one may refer back to itself.
    std::vector<QPDFObjectHandle> pending = fields.getArrayAsVector();
    std::set<QPDFObjGen> seen;
    while (!pending.empty()) {
      QPDFObjectHandle field = pending.back();
      pending.pop_back();
      if (!field.isDictionary()) continue;
      if (field.isIndirect() && !seen.insert(field.getObjGen()).second) continue;
      if (holds_signature(field)) ++count;
      QPDFObjectHandle kids = field.getKey("/Kids");
      if (kids.isArray()) {
        for (QPDFObjectHandle kid : kids.getArrayAsVector()) pending.push_back(kid);
      }
    }
  } catch (const std::exception&) {
    // What was counted before the damage stands.
  }
  return count;
}

}  // namespace ovlix::pdf
