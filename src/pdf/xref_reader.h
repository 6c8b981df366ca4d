// A file's cross-reference data, found the way PDF readers find it: the last
// "startxref" in the file's tail names the newest section (a classic table
// with its trailer, or a cross-reference stream), each section's /Prev the
// one before it, and a classic trailer's /XRefStm the stream a hybrid file
// keeps beside its table. Sections are read by their tokens, not as
// objects, so a file mapped from disk is read where it lies, and only the
// parts the chain names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/pdf_value.h"

class QPDF;

namespace ovlix::pdf {

enum class XrefKind { kTable, kStream };

// The number after the file's last "startxref", looked for in its last
// kilobyte, and further back (the window doubling) only when that holds
// none.
std::optional<int64_t> last_startxref(ByteView pdf);

// What starts at `offset`: a classic table ("xref") or a cross-reference
// stream object ("N G obj"); nothing when neither. A first look, enough to
// tell which kind of section an update continues; read_xref_section reads
// the section itself.
std::optional<XrefKind> xref_kind_at(ByteView pdf, uint64_t offset);

// An object written in full, where its "N G obj" starts.
struct XrefEntry {
  ObjRef ref;
  uint64_t offset = 0;
};

struct XrefSection {
  XrefKind kind = XrefKind::kTable;
  std::optional<int64_t> previous;       // /Prev
  std::optional<int64_t> hybrid_stream;  // a classic trailer's /XRefStm
  int64_t stream_number = 0;             // the cross-reference stream's "N G obj" (kStream)
  int64_t stream_generation = 0;
  // The "startxref N %%EOF" right after the section, when one follows it.
  struct Close {
    int64_t startxref = -1;
    uint64_t end = 0;  // past "%%EOF" and its line end
  };
  std::optional<Close> close;
};

// The section at `offset`; nothing when none reads there. A classic table's
// in-use entries go to `entries` when it is given (a stream's are in its
// encoded data: see last_section_objects).
std::optional<XrefSection> read_xref_section(ByteView pdf, int64_t offset,
                                             std::vector<XrefEntry>* entries = nullptr);

// Sections read once each, and the chains they form.
class XrefChain {
 public:
  explicit XrefChain(ByteView pdf) : pdf_(pdf) {}

  const std::optional<XrefSection>& section(int64_t offset);

  struct Chain {
    std::vector<int64_t> sections;        // from the start along /Prev, newest first
    std::vector<int64_t> hybrid_streams;  // the /XRefStm streams of its tables that read
  };
  // The chain that starts at `start` (a loop ends it); nothing when one of
  // its sections does not read. A hybrid stream that does not read is
  // passed over, as readers without cross-reference streams pass over it.
  std::optional<Chain> chain(int64_t start);

 private:
  ByteView pdf_;
  std::map<int64_t, std::optional<XrefSection>> cache_;
};

// Every object written in full (not in an object stream) that the section
// named by the last startxref lists. `qpdf` has `pdf` open: it decodes a
// cross-reference stream's data. Message: "no cross-reference section at
// startxref" when startxref names nothing readable. The object model may
// throw on a damaged stream.
Result<std::vector<XrefEntry>> last_section_objects(QPDF& qpdf, ByteView pdf);

}  // namespace ovlix::pdf
