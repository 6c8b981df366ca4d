#include "pdf/xref_health.h"

#include <set>
#include <vector>

namespace ovlix::pdf {
namespace {

// Hostile page trees are cut off here.
constexpr size_t kMaxNodes = 1 << 20;

// Reads every node of the page tree without changing it (the object model's
// own page walk repairs what it finds, which is the later stages' business).
void read_page_tree(QPDF& qpdf) {
  std::vector<QPDFObjectHandle> pending{qpdf.getRoot().getKey("/Pages")};
  std::set<QPDFObjGen> visited;
  size_t seen = 0;
  while (!pending.empty() && ++seen <= kMaxNodes) {
    QPDFObjectHandle node = pending.back();
    pending.pop_back();
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) continue;
    if (!node.isDictionary()) continue;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      for (QPDFObjectHandle kid : kids.getArrayAsVector()) pending.push_back(kid);
    }
  }
}

}  // namespace

bool xref_was_rebuilt(QPDF& qpdf) {
  try {
    qpdf.getRoot().getKey("/AcroForm").getKey("/Fields").isArray();
    qpdf.getTrailer().getKey("/Info").isDictionary();
    read_page_tree(qpdf);
  } catch (const std::exception&) {
    // A broken structure is reported by the stage that needs it; here only
    // the rebuilding counts.
  }
  for (const QPDFExc& warning : qpdf.getWarnings()) {
    if (warning.getMessageDetail().find("reconstruct") != std::string::npos) return true;
  }
  return false;
}

}  // namespace ovlix::pdf
