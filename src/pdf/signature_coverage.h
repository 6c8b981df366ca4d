// Whether a signature's /ByteRange covers the revision it belongs to.
//
// A byte range counts only when it has exactly two parts, the first starts
// at 0, the parts are in order, do not overlap and lie inside the file, the
// gap between them is exactly the signature dictionary's own /Contents
// string (from "<" to ">", as that dictionary is found through the
// cross-reference data of its revision), and the second part ends where a
// revision ends. Anything else leaves bytes a viewer shows outside the
// signature, however well the signature value itself verifies: a range that
// "covers the whole file" while its gap holds a second catalog is the
// classic wrapping attack.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/revisions.h"

namespace ovlix::pdf {

// The numbers of a signature dictionary's /ByteRange, when it is an array
// of integers; nothing otherwise.
std::optional<std::vector<int64_t>> byte_range_numbers(QPDFObjectHandle signature);

// How a signature dictionary is reached from the document's objects: the
// indirect dictionary itself, or the /V of the indirect field that holds it
// as a direct dictionary.
struct SignatureHolder {
  QPDFObjGen object;
  bool field_value = false;
};
SignatureHolder holder_of(QPDFObjectHandle field, QPDFObjectHandle signature);

// Where a /Contents string lies in the file: the offsets of its "<" and ">".
struct ContentsSpan {
  uint64_t open = 0;
  uint64_t close = 0;
};

// Reads signature dictionaries as the revision they belong to has them:
// each revision is opened once, on the file's bytes up to its end, so that
// its own cross-reference data (not a later update's) names the objects.
class RevisionReader {
 public:
  // `pdf` is borrowed; `password` opens an encrypted file ("" for none).
  RevisionReader(ByteView pdf, std::string password);
  ~RevisionReader();

  // The document as it was up to `revision_end`, opened once and kept.
  // Message: "the signature's revision does not open: {}".
  Result<QPDF*> revision(uint64_t revision_end);

  // The /Contents string of the dictionary `holder` names, in the revision
  // that ends at `revision_end`. Messages: those of revision(), "the
  // signature dictionary is not in its revision",
  // "the signature dictionary lies in an object stream", "the signature's
  // /Contents is not a hexadecimal string".
  Result<ContentsSpan> contents_span(uint64_t revision_end, const SignatureHolder& holder);

 private:
  ByteView pdf_;
  std::string password_;
  std::map<uint64_t, std::unique_ptr<QPDF>> opened_;
};

struct ByteSpan {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct RangeJudgement {
  // The parts the range names, when they all lie inside the file: what a
  // digest is taken over, whether or not the range covers its revision.
  std::vector<ByteSpan> parts;
  // Why no digest can be taken ("" when `parts` is usable).
  std::string unreadable;
  Coverage coverage;
  // Why the range does not cover its revision; "" when it does. Messages:
  // those of `unreadable`, "the byte range has one part", "the byte range
  // has N parts", "the byte range does not start at 0", "the byte ranges
  // are out of order", "the byte ranges overlap", "the byte range does not
  // end where a revision ends", "the byte range's gap holds more than the
  // signature value", "the byte range's gap is not the signature value's
  // /Contents string", and those of RevisionReader::contents_span.
  std::string problem;

  bool covers_revision() const { return problem.empty(); }
};

// Where a byte range's last part ends (0 when it names none).
uint64_t covered_end(const std::optional<std::vector<int64_t>>& numbers);

// Judges `numbers` (the /ByteRange of the dictionary `holder` names) against
// the file and its revisions.
RangeJudgement judge_byte_range(ByteView pdf, const RevisionMap& revisions,
                                const std::optional<std::vector<int64_t>>& numbers, const SignatureHolder& holder,
                                RevisionReader& reader);

}  // namespace ovlix::pdf
