#include "pdf/signature_count.h"

#include <set>
#include <vector>

namespace ovlix::pdf {
namespace {

// Hostile forms are cut off here.
constexpr size_t kMaxFields = 1 << 20;

// Walked with a stack and a visited set: a form may be deep, and a damaged
// one may refer back to itself.
void collect_signatures(QPDF& qpdf, std::set<QPDFObjGen>& signatures) {
  QPDFObjectHandle fields = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
  if (!fields.isArray()) return;
  std::vector<QPDFObjectHandle> pending = fields.getArrayAsVector();
  std::set<QPDFObjGen> visited;
  size_t seen = 0;
  while (!pending.empty() && ++seen <= kMaxFields) {
    QPDFObjectHandle field = pending.back();
    pending.pop_back();
    if (!field.isDictionary()) continue;
    if (field.isIndirect() && !visited.insert(field.getObjGen()).second) continue;
    QPDFObjectHandle value = field.getKey("/V");
    if (value.isDictionary() && value.hasKey("/Contents")) {
      signatures.insert(value.isIndirect() ? value.getObjGen() : field.getObjGen());
    }
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (kids.isArray()) {
      for (QPDFObjectHandle kid : kids.getArrayAsVector()) pending.push_back(kid);
    }
  }
}

}  // namespace

size_t count_signatures(QPDF& qpdf) {
  std::set<QPDFObjGen> signatures;
  try {
    collect_signatures(qpdf, signatures);
  } catch (const std::exception&) {
    // The object model throws on damaged objects; what was counted before
    // the damage stands.
  }
  return signatures.size();
}

}  // namespace ovlix::pdf
