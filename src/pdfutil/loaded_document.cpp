/*
 * Loads a PDF as the base for an incremental update and gathers what the update must chain onto:
 * the offset and kind of the last cross-reference section, the version and the highest object
 * number. load wraps parse and turns QPDF's exceptions into error values with the stage as prefix.
 * When startxref leads to no recognisable section, parse rewrites the document in memory and
 * continues on that copy. From then on the views and offsets refer to the rewritten bytes, not to
 * the caller's.
 */
#include "pdfutil/loaded_document.h"

#include <charconv>
#include <optional>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdfutil/input_bounds.h"

namespace ovlix::pdf {
namespace {

// The six white-space characters of PDF syntax, NUL included.
bool is_space(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

// The offset after the last "startxref" keyword, if it holds a number.
std::optional<uint64_t> startxref_offset(ByteView bytes) {
  // The last one counts, since each incremental update appends its own.
  const size_t at = rfind_bytes(bytes, "startxref");
  if (at == npos) return std::nullopt;
  // Steps over the 9 characters of the keyword. from_chars skips no white space itself, hence the
  // loop. "startxref\n1234" gives 1234; a number too large for 64 bits gives nothing.
  size_t p = at + 9;
  while (p < bytes.size() && is_space(bytes[p])) ++p;
  uint64_t value = 0;
  const char* begin = reinterpret_cast<const char*>(bytes.data()) + p;
  const char* end = reinterpret_cast<const char*>(bytes.data()) + bytes.size();
  const auto [next, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || next == begin) return std::nullopt;
  return value;
}

// What stands at the offset startxref names: a classic table ("xref") or a
// cross-reference stream object ("N G obj"). Nothing when it is neither.
std::optional<XrefKind> xref_kind_at(ByteView bytes, uint64_t offset) {
  if (offset >= bytes.size()) return std::nullopt;
  size_t p = static_cast<size_t>(offset);
  while (p < bytes.size() && is_space(bytes[p])) ++p;
  // A short window is enough for either form, and its length is cut at the end of the file.
  const std::string_view rest = as_text(bytes.subspan(p, std::min<size_t>(64, bytes.size() - p)));
  if (rest.starts_with("xref")) return XrefKind::kTable;
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  // For "12 0 obj" there are 2 digits and "obj" stands at 5, so it is taken as a stream. The limit
  // of 24 keeps a later "obj" from matching after an unrelated number. The object's dictionary is
  // not looked at.
  const size_t obj = rest.find("obj");
  if (obj == std::string_view::npos || obj > 24) return std::nullopt;
  return XrefKind::kStream;
}

Result<void> with_stage(const char* stage, Result<void> checked) {
  if (checked.ok()) return checked;
  return with_prefix(stage, checked.message());
}

std::unique_ptr<QPDF> open_qpdf(ByteView bytes) {
  auto qpdf = std::make_unique<QPDF>();
  qpdf->setSuppressWarnings(true);
  // QPDF does not copy this memory and reads objects from it on demand, so the bytes must outlive
  // the returned object.
  qpdf->processMemoryFile("input", reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return qpdf;
}

Bytes rewrite_whole(QPDF& qpdf) {
  QPDFWriter writer(qpdf);
  writer.setOutputMemory();
  // Objects packed in object streams stay packed, and other objects stay as they are.
  writer.setObjectStreamMode(qpdf_o_preserve);
  writer.setStaticID(false);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

}  // namespace

// Meaningful for indirect handles only: a direct one has number 0, so callers test isIndirect
// first.
ObjRef ref_of(const QPDFObjectHandle& handle) {
  const QPDFObjGen og = handle.getObjGen();
  return ObjRef{static_cast<uint32_t>(og.getObj()), static_cast<uint16_t>(og.getGen())};
}

Result<std::unique_ptr<LoadedDocument>> LoadedDocument::load(ByteView bytes, const char* stage) {
  std::unique_ptr<LoadedDocument> document(new LoadedDocument());
  try {
    // Opening and every later read of the object model happen inside this try, as QPDF may throw
    // at any of them.
    OVLIX_TRY(document->parse(bytes, stage));
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) {
      return with_prefix(stage, "the PDF is password-protected; give its password as open_password");
    }
    return with_prefix(stage, e.what());
  } catch (const std::exception& e) {
    return with_prefix(stage, e.what());
  }
  return document;
}

Result<void> LoadedDocument::parse(ByteView bytes, const char* stage) {
  static const uint8_t kEmpty = 0;
  // Replaces a possibly null data pointer with a valid one, still of length 0, so QPDF reports
  // empty input as a PDF error.
  if (bytes.empty()) bytes = ByteView(&kEmpty, 0);
  bytes_ = bytes;
  qpdf_ = open_qpdf(bytes_);
  // Reached for a document that opens with an empty password; one that needs a password has
  // already thrown in open_qpdf.
  if (qpdf_->isEncrypted()) {
    return make_error(
        "the PDF is encrypted: decrypt it first (ovlix_decrypt) or give its password as "
        "open_password");
  }

  OVLIX_TRY(with_stage(stage, check_object_streams(*qpdf_)));
  auto offset = startxref_offset(bytes_);
  auto kind = offset ? xref_kind_at(bytes_, *offset) : std::nullopt;
  if (!kind) {
    // The reader rebuilt the cross-reference data by scanning. An update
    // whose /Prev points at nothing would not be readable, so start from a
    // clean rewrite of what could be recovered.
    owned_bytes_ = rewrite_whole(*qpdf_);
    // The view must point into the member, which lives as long as the document, before QPDF is
    // opened on it again.
    bytes_ = owned_bytes_;
    qpdf_ = open_qpdf(bytes_);
    offset = startxref_offset(bytes_);
    kind = offset ? xref_kind_at(bytes_, *offset) : std::nullopt;
    if (!kind) return with_prefix(stage, "cannot locate the cross-reference data");
  }
  last_xref_offset_ = *offset;
  last_xref_kind_ = *kind;
  version_ = qpdf_->getPDFVersion();

  // The larger of two sources is used, so a number claimed by either is not given out again. With
  // entries up to 12 and a /Size of 20, the result is 19, because /Size is one more than the
  // highest number.
  uint64_t highest = 0;
  for (const auto& [og, entry] : qpdf_->getXRefTable()) {
    highest = std::max<uint64_t>(highest, static_cast<uint32_t>(og.getObj()));
  }
  QPDFObjectHandle size = qpdf_->getTrailer().getKey("/Size");
  if (size.isInteger() && size.getIntValue() > 1) {
    highest = std::max<uint64_t>(highest, static_cast<uint64_t>(size.getIntValue() - 1));
  }
  // Checked while still 64 bits wide, before the narrowing below.
  OVLIX_TRY(with_stage(stage, check_object_numbers(highest)));
  highest_object_number_ = static_cast<uint32_t>(highest);
  return {};
}

QPDFObjectHandle LoadedDocument::object(ObjRef ref) {
  return qpdf_->getObject(static_cast<int>(ref.number), ref.generation);
}

}  // namespace ovlix::pdf
