#include "pdf/page_objects.h"

#include <set>

#include "pdf/loaded_document.h"

namespace ovlix::pdf {
namespace {

// Intermediate nodes held directly in /Kids get objects of their own too
// (poppler reads no page below such a node); they are listed among the made
// pages with the number of their first page below them.

constexpr int kMaxTreeDepth = 64;

bool is_node(QPDFObjectHandle kid) { return kid.isDictionary() && kid.hasKey("/Kids"); }

// Gives every intermediate node held directly in a /Kids array an object of
// its own, pointing its /Parent at the node above.
void number_direct_nodes(QPDF& qpdf, QPDFObjectHandle node, int depth, std::set<QPDFObjGen>& visited) {
  if (depth > kMaxTreeDepth || !node.isDictionary()) return;
  if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return;
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!kids.isArray()) return;
  for (int i = 0; i < kids.getArrayNItems(); ++i) {
    QPDFObjectHandle kid = kids.getArrayItem(i);
    if (!is_node(kid)) continue;
    if (!kid.isIndirect()) {
      kid = qpdf.makeIndirectObject(kid);
      if (node.isIndirect()) kid.replaceKey("/Parent", node);
      kids.setArrayItem(i, kid);
    }
    number_direct_nodes(qpdf, kid, depth + 1, visited);
  }
}

class MadeWalk {
 public:
  MadeWalk(QPDF& qpdf, const std::map<ObjRef, uint64_t>& number_of, PageObjects& out)
      : xref_(qpdf.getXRefTable()), number_of_(number_of), out_(out) {}

  // `holder`: the nearest object on the way down to `node`. Returns the
  // number of the first page below `node` (0 for none).
  uint64_t walk(QPDFObjectHandle node, ObjRef holder, int depth) {
    if (depth > kMaxTreeDepth || !node.isDictionary()) return 0;
    if (node.isIndirect()) {
      if (!visited_.insert(ref_of(node)).second) return 0;
      holder = ref_of(node);
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return 0;
    uint64_t first = 0;
    for (QPDFObjectHandle kid : kids.getArrayAsVector()) {
      uint64_t page = 0;
      if (is_node(kid)) {
        page = walk(kid, holder, depth + 1);
      } else if (const auto found = number_of_.find(ref_of(kid)); kid.isIndirect() && found != number_of_.end()) {
        page = found->second;
      }
      if (kid.isIndirect() && kid.isDictionary() && !xref_.contains(kid.getObjGen())) {
        out_.made[ref_of(kid)] = MadePage{page, holder};
        if (!is_node(kid) && node.isIndirect()) kid.replaceKey("/Parent", node);
      }
      if (first == 0) first = page;
    }
    return first;
  }

 private:
  const std::map<QPDFObjGen, QPDFXRefEntry> xref_;  // QPDF hands out a copy
  const std::map<ObjRef, uint64_t>& number_of_;
  PageObjects& out_;
  std::set<ObjRef> visited_;
};

}  // namespace

PageObjects read_page_objects(QPDF& qpdf) {
  QPDFObjectHandle root = qpdf.getRoot();
  std::set<QPDFObjGen> visited;
  number_direct_nodes(qpdf, root.getKey("/Pages"), 0, visited);

  PageObjects result;
  std::map<ObjRef, uint64_t> number_of;
  for (const QPDFObjectHandle& page : qpdf.getAllPages()) {
    result.pages.push_back(ref_of(page));
    number_of.emplace(ref_of(page), result.pages.size());
  }
  QPDFObjectHandle tree = root.getKey("/Pages");
  const ObjRef start = tree.isIndirect() ? ref_of(tree) : ref_of(root);
  MadeWalk(qpdf, number_of, result).walk(tree, start, 0);
  return result;
}

}  // namespace ovlix::pdf
