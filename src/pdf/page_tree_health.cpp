/*
 * Looks for listed pages that are not dictionaries and reports the first one, wording the error
 * from its cross-reference entry.
 */
#include "pdf/page_tree_health.h"

#include <string>

namespace ovlix::pdf {
namespace {

Error unreadable(QPDF& qpdf, QPDFObjGen og) {
  std::string what = "object " + std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
  const auto table = qpdf.getXRefTable();
  const auto entry = table.find(og);
  if (entry == table.end()) {
    what += " is missing";
  } else if (entry->second.getType() == 2) {
    what += " in object stream " + std::to_string(entry->second.getObjStreamNumber()) + " is damaged";
  } else {
    what += " is damaged";
  }
  return make_error("the page tree cannot be read: " + what);
}

}  // namespace

Result<void> check_page_tree(QPDF& qpdf) {
  // Every node without /Kids is listed as a page, an unreadable one too.
  std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
  for (QPDFObjectHandle& page : pages) {
    if (!page.isDictionary()) return unreadable(qpdf, page.getObjGen());
  }
  // With no pages the loop had nothing to test, so the root of the tree is tested itself. A root
  // that is a dictionary passes: that tree is just empty.
  if (pages.empty()) {
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    if (root.isIndirect() && !root.isDictionary()) return unreadable(qpdf, root.getObjGen());
  }
  return {};
}

}  // namespace ovlix::pdf
