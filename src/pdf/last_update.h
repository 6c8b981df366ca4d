// The objects that a file's last update added or replaced, read from the
// cross-reference section that startxref names (a classic table or a
// cross-reference stream), not from the file's text.
#pragma once

#include <vector>

#include <qpdf/QPDF.hh>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/pdf_value.h"

namespace ovlix::pdf {

struct SectionEntry {
  ObjRef ref;
  uint64_t offset = 0;  // where "N G obj" starts
};

// Every object written in full (not in an object stream) that the last
// cross-reference section lists. `qpdf` has `bytes` open. Message:
// "no cross-reference section at startxref" when startxref names nothing
// readable.
Result<std::vector<SectionEntry>> last_section_objects(QPDF& qpdf, ByteView bytes);

}  // namespace ovlix::pdf
