// The pages of a loaded document, and the page-tree parts that had to be
// given a number. QPDF gives a page dictionary held directly in a /Kids
// array (and the second appearance of a page met twice in the tree) an
// object of its own, under a number the input does not use; we do the same
// for an intermediate node held directly, which poppler cannot read. The
// /Kids array holding such a part then refers to that object. The part
// exists only in memory until an update writes it, together with the
// object that holds the /Kids array.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <qpdf/QPDF.hh>

#include "pdf/pdf_value.h"

namespace ovlix::pdf {

struct MadePage {
  uint64_t page_number = 0;  // the page, or a node's first page (1 is the first)
  ObjRef holder;             // the object whose /Kids (perhaps nested) holds it
};

struct PageObjects {
  std::vector<ObjRef> pages;  // in page-tree order
  std::map<ObjRef, MadePage> made;
  // The highest number among the made pages (0 when there are none).
  uint32_t highest_made() const { return made.empty() ? 0 : made.rbegin()->first.number; }
};

// Walks the page tree; may throw as the object model does on a broken tree.
PageObjects read_page_objects(QPDF& qpdf);

}  // namespace ovlix::pdf
