/*
 * Decides whether a signature's byte range leaves out its own /Contents string and nothing else,
 * with the outcome kept as text in which an empty string means no objection. The judgement runs in
 * stages: the numbers become parts inside the file, the parts are checked for shape, their end is
 * matched to a revision, and the gap is compared with the place RevisionReader finds for the
 * string. The first stage that objects settles the message, so later stages can rely on what
 * earlier ones established.
 */
#include "pdf/signature_coverage.h"

#include <algorithm>
#include <limits>

#include "pdf/object_model_errors.h"
#include "pdf/qpdf_session.h"

namespace ovlix::pdf {
namespace {

bool is_hex_or_space(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ' ' || c == '\t' ||
         c == '\r' || c == '\n' || c == '\f' || c == 0;
}

// The ">" that closes the hexadecimal string opening at `open`.
std::optional<uint64_t> hex_string_close(ByteView pdf, uint64_t open) {
  // A second "<" would open a dictionary, not a string. The size check comes first so that both
  // bytes can be read.
  if (open + 1 >= pdf.size() || pdf[open] != '<' || pdf[open + 1] == '<') return std::nullopt;
  for (uint64_t at = open + 1; at < pdf.size(); ++at) {
    if (pdf[at] == '>') return at;
    if (!is_hex_or_space(pdf[at])) return std::nullopt;
  }
  return std::nullopt;
}

// The parts of a range that lie inside a file of `size` bytes, or why the
// range names none.
std::string read_parts(const std::vector<int64_t>& numbers, uint64_t size, std::vector<ByteSpan>& parts) {
  if (numbers.empty() || numbers.size() % 2 != 0) return "the /ByteRange is malformed";
  for (size_t i = 0; i < numbers.size(); i += 2) {
    if (numbers[i] < 0 || numbers[i + 1] < 0) return "the /ByteRange is malformed";
    const auto offset = static_cast<uint64_t>(numbers[i]);
    const auto length = static_cast<uint64_t>(numbers[i + 1]);
    // Comparing with size - offset avoids a sum that could overflow, and the first test keeps the
    // subtraction from wrapping. In a file of 1000 bytes, 900 with length 100 passes and 900 with
    // length 101 does not.
    if (offset > size || length > size - offset) return "the /ByteRange reaches past the end of the file";
    // Parts stay in the list when a later pair is refused, so the caller has to clear it on a
    // message.
    parts.push_back({offset, length});
  }
  return "";
}

// Why the parts do not have the shape of a signature's range; "" when they do.
std::string shape_problem(const std::vector<ByteSpan>& parts) {
  if (parts.size() == 1) return "the byte range has one part";
  if (parts.size() != 2) return "the byte range has " + std::to_string(parts.size()) + " parts";
  if (parts[0].offset != 0) return "the byte range does not start at 0";
  if (parts[1].offset < parts[0].offset) return "the byte ranges are out of order";
  // Parts that merely touch pass here; their empty gap is refused later, when it is compared with
  // the /Contents string.
  if (parts[1].offset < parts[0].offset + parts[0].length) return "the byte ranges overlap";
  return "";
}

}  // namespace

std::optional<std::vector<int64_t>> byte_range_numbers(QPDFObjectHandle signature) {
  QPDFObjectHandle range = signature.getKey("/ByteRange");
  if (!range.isArray()) return std::nullopt;
  std::vector<int64_t> numbers;
  for (QPDFObjectHandle item : range.getArrayAsVector()) {
    // One item that is not an integer discards the whole array. An empty array gives an empty list
    // instead, which read_parts refuses.
    if (!item.isInteger()) return std::nullopt;
    numbers.push_back(item.getIntValue());
  }
  return numbers;
}

SignatureHolder holder_of(QPDFObjectHandle field, QPDFObjectHandle signature) {
  // A direct dictionary has no object number of its own, so the field's number is returned and the
  // flag tells contents_span to go through /V.
  if (signature.isIndirect()) return {signature.getObjGen(), false};
  return {field.getObjGen(), true};
}

RevisionReader::RevisionReader(ByteView pdf, std::string password) : pdf_(pdf), password_(std::move(password)) {}
RevisionReader::~RevisionReader() = default;

// The returned pointer belongs to opened_ and is good only while this reader lives. A failed open
// is not stored, so asking again tries again.
Result<QPDF*> RevisionReader::revision(uint64_t revision_end) {
  auto opened = opened_.find(revision_end);
  if (opened == opened_.end()) {
    auto revision = open_qpdf_with_password(pdf_.subspan(0, std::min<uint64_t>(revision_end, pdf_.size())), password_);
    if (!revision.ok()) return make_error("the signature's revision does not open: " + revision.message());
    opened = opened_.emplace(revision_end, std::move(*revision)).first;
  }
  return opened->second.get();
}

Result<ContentsSpan> RevisionReader::contents_span(uint64_t revision_end, const SignatureHolder& holder) {
  OVLIX_TRY_ASSIGN(QPDF* const opened, revision(revision_end));
  QPDF& qpdf = *opened;
  return object_model_call([&]() -> Result<ContentsSpan> {
    // An object read from an object stream has offsets into that stream's
    // data, not into the file.
    const auto table = qpdf.getXRefTable();
    const auto entry = table.find(holder.object);
    if (entry == table.end()) return make_error("the signature dictionary is not in its revision");
    if (entry->second.getType() == 2) return make_error("the signature dictionary lies in an object stream");
    QPDFObjectHandle signature = qpdf.getObject(holder.object);
    if (holder.field_value) signature = signature.getKey("/V");
    // Null stands in for a missing dictionary, so the string test below refuses both cases with
    // one message.
    QPDFObjectHandle contents = signature.isDictionary() ? signature.getKey("/Contents") : QPDFObjectHandle::newNull();
    if (!contents.isString()) return make_error("the signature dictionary is not in its revision");
    const qpdf_offset_t open = contents.getParsedOffset();
    const auto close = open < 0 ? std::nullopt : hex_string_close(pdf_, static_cast<uint64_t>(open));
    // The search for ">" runs over the whole file, not the cut revision, so a string closing at or
    // past the revision's end must be refused here. A literal string in parentheses also ends up
    // here, because its first byte is not "<".
    if (!close || *close >= revision_end) return make_error("the signature's /Contents is not a hexadecimal string");
    return ContentsSpan{static_cast<uint64_t>(open), *close};
  });
}

// Takes the largest end among the pairs, whatever their order: 0 100 200 50 gives 250. File size
// plays no part here, so the result may lie past the end of the file.
uint64_t covered_end(const std::optional<std::vector<int64_t>>& numbers) {
  if (!numbers || numbers->size() < 2 || numbers->size() % 2 != 0) return 0;
  uint64_t end = 0;
  for (size_t i = 0; i < numbers->size(); i += 2) {
    const int64_t offset = (*numbers)[i];
    const int64_t length = (*numbers)[i + 1];
    // Tested before adding, since a signed overflow would be undefined.
    if (offset < 0 || length < 0 || offset > std::numeric_limits<int64_t>::max() - length) return 0;
    end = std::max(end, static_cast<uint64_t>(offset + length));
  }
  return end;
}

RangeJudgement judge_byte_range(ByteView pdf, const RevisionMap& revisions,
                                const std::optional<std::vector<int64_t>>& numbers, const SignatureHolder& holder,
                                RevisionReader& reader) {
  RangeJudgement judgement;
  // Computed before the range is checked, so a refused range still carries a coverage; the failure
  // paths change only its whole_file.
  judgement.coverage = coverage_of(revisions.ends, pdf.size(), covered_end(numbers));
  judgement.unreadable = numbers ? read_parts(*numbers, pdf.size(), judgement.parts) : "no readable /ByteRange";
  if (!judgement.unreadable.empty()) {
    judgement.parts.clear();
    judgement.coverage.whole_file = false;
    judgement.problem = judgement.unreadable;
    return judgement;
  }
  judgement.problem = shape_problem(judgement.parts);
  if (judgement.problem.empty() && judgement.coverage.revision == 0) {
    judgement.problem = "the byte range does not end where a revision ends";
  }
  if (judgement.problem.empty()) {
    // Revisions count from 1 and 0 means no match, which was ruled out above; revision 1 ends at
    // ends[0].
    const uint64_t revision_end = revisions.ends[static_cast<size_t>(judgement.coverage.revision - 1)];
    auto contents = reader.contents_span(revision_end, holder);
    // The first part starts at 0, so its length is also where the gap starts. With 0 100 200 50
    // the gap is [100, 200), which fits a "<" at 100 and a ">" at 199; a "<" at 110 would make the
    // gap too wide.
    const uint64_t gap_start = judgement.parts[0].length;
    const uint64_t gap_end = judgement.parts[1].offset;
    if (!contents.ok()) {
      judgement.problem = contents.message();
    } else if (gap_start == contents->open && gap_end == contents->close + 1) {
      // Exactly the signature value.
    } else if (gap_start <= contents->open && gap_end >= contents->close + 1) {
      judgement.problem = "the byte range's gap holds more than the signature value";
    } else {
      judgement.problem = "the byte range's gap is not the signature value's /Contents string";
    }
  }
  if (!judgement.problem.empty()) judgement.coverage.whole_file = false;
  return judgement;
}

}  // namespace ovlix::pdf
