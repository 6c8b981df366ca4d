/*
 * Counts the distinct signature dictionaries reachable from the form's fields, using an explicit
 * stack in place of recursion. One set stops fields from being walked twice, the other holds what
 * is counted.
 */
#include "pdfutil/signature_count.h"

#include <set>
#include <vector>

namespace ovlix::pdf {
namespace {

// Hostile forms are cut off here.
constexpr size_t kMaxFields = 1 << 20;

}  // namespace

size_t count_signatures(QPDF& qpdf) {
  QPDFObjectHandle fields = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
  if (!fields.isArray()) return 0;
  std::vector<QPDFObjectHandle> pending = fields.getArrayAsVector();
  std::set<QPDFObjGen> visited, signatures;
  size_t seen = 0;
  // Every entry taken off the stack uses up the limit of 1,048,576, including repeats and entries
  // that are not dictionaries.
  while (!pending.empty() && ++seen <= kMaxFields) {
    QPDFObjectHandle field = pending.back();
    pending.pop_back();
    if (!field.isDictionary()) continue;
    if (field.isIndirect() && !visited.insert(field.getObjGen()).second) continue;
    QPDFObjectHandle value = field.getKey("/V");
    if (value.isDictionary() && value.hasKey("/Contents")) {
      // Keyed by the signature's own object where it has one, so two fields sharing one /V count
      // once. A direct value is identified by its field.
      signatures.insert(value.isIndirect() ? value.getObjGen() : field.getObjGen());
    }
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (kids.isArray()) {
      for (QPDFObjectHandle kid : kids.getArrayAsVector()) pending.push_back(kid);
    }
  }
  return signatures.size();
}

}  // namespace ovlix::pdf
