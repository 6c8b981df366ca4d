/*
 * Opens PDF bytes with QPDF and settles which bytes, cross-reference offset and highest object
 * number an update builds on. load() runs parse() inside object_model_call, so an exception from
 * QPDF comes back as an error value. parse() opens the input, takes over its encryption, then
 * looks at the last cross-reference section and, where that cannot be followed, replaces both the
 * bytes and the QPDF object by a whole rewrite. Offset, version and object numbers are stored
 * after that step, so they describe the bytes that bytes() returns.
 */
#include "pdf/loaded_document.h"


#include <qpdf/QPDFWriter.hh>

#include "pdf/input_bounds.h"
#include "pdf/object_model_errors.h"
#include "pdf/qpdf_session.h"
#include "pdf/signature_count.h"
#include "pdf/xref_health.h"
#include "pdf/xref_reader.h"

namespace ovlix::pdf {
namespace {

Result<void> with_stage(const char* stage, Result<void> checked) {
  if (checked.ok()) return checked;
  return with_prefix(stage, checked.message());
}

// QPDF reads from this memory without taking a copy, so `bytes` must outlive the returned object.
std::unique_ptr<QPDF> open_quietly(ByteView bytes) {
  auto qpdf = std::make_unique<QPDF>();
  qpdf->setSuppressWarnings(true);
  qpdf->processMemoryFile("input", reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return qpdf;
}

// Only unencrypted documents are rewritten, so the second /ID element can
// follow from the content: the same input gives the same bytes.
Bytes rewrite_whole(QPDF& qpdf) {
  QPDFWriter writer(qpdf);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_preserve);
  writer.setDeterministicID(true);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

}  // namespace

// A direct object has no number of its own and gives 0 0.
ObjRef ref_of(const QPDFObjectHandle& handle) {
  const QPDFObjGen og = handle.getObjGen();
  return ObjRef{static_cast<uint32_t>(og.getObj()), static_cast<uint16_t>(og.getGen())};
}

Result<std::unique_ptr<LoadedDocument>> LoadedDocument::load(ByteView bytes, const char* stage,
                                                             const std::optional<std::string>& password) {
  // The constructor is private, which rules out make_unique. When parse() fails, the half-filled
  // document is destroyed here and the caller gets only the error.
  std::unique_ptr<LoadedDocument> document(new LoadedDocument());
  OVLIX_TRY(object_model_call([&] { return document->parse(bytes, stage, password); }, stage));
  return document;
}

Result<void> LoadedDocument::parse(ByteView bytes, const char* stage,
                                   const std::optional<std::string>& password) {
  // An empty view may carry a null pointer; this gives QPDF a real address with length 0 instead.
  static const uint8_t kEmpty = 0;
  if (bytes.empty()) bytes = ByteView(&kEmpty, 0);
  bytes_ = bytes;
  OpenAttempt opened = password ? attempt_open_with_password(bytes_, *password) : attempt_open(bytes_);
  if (!opened.qpdf) {
    if (opened.failure.cause != OpenFailure::Cause::kPassword) return opened.failure.at(stage);
    return with_prefix(stage, password ? "could not open the PDF (wrong password?)"
                                       : "the PDF is password-protected; give its password as open_password");
  }
  qpdf_ = std::move(opened.qpdf);
  if (qpdf_->isEncrypted()) {
    if (!password) {
      return make_error(
          "the PDF is encrypted: decrypt it first (ovlix_decrypt) or give its password as "
          "open_password");
    }
    auto encryption = UpdateEncryption::of(*qpdf_);
    if (!encryption.ok()) return with_prefix(stage, "cannot keep the PDF encrypted: " + encryption.message());
    encryption_ = std::move(encryption).value();
  }

  // `kind` is empty both when there is no startxref and when its offset leads to no recognised
  // section, so one test below covers both.
  auto offset = last_startxref(bytes_);
  auto kind = offset ? xref_kind_at(bytes_, static_cast<uint64_t>(*offset)) : std::nullopt;
  // An update whose /Prev points at nothing, or at a table the reader had
  // to rebuild by scanning, would not be readable, so start from a clean
  // rewrite of what could be recovered. A damaged table under signatures
  // stays: a rewrite would break them.
  if (!kind || (xref_was_rebuilt(*qpdf_) && count_signatures(*qpdf_) == 0)) {
    // A rewrite would drop the encryption the update must keep.
    if (encryption_) {
      return with_prefix(stage, kind ? "the encrypted PDF's cross-reference data is damaged"
                                     : "cannot locate the cross-reference data");
    }
    // The order matters: the old QPDF object still reads the old bytes while it writes the new
    // ones, and the new object reads from owned_bytes_ through bytes_. Changing owned_bytes_ later
    // would leave both pointing at stale memory.
    owned_bytes_ = rewrite_whole(*qpdf_);
    bytes_ = owned_bytes_;
    qpdf_ = open_quietly(bytes_);
    offset = last_startxref(bytes_);
    kind = offset ? xref_kind_at(bytes_, static_cast<uint64_t>(*offset)) : std::nullopt;
    if (!kind) return with_prefix(stage, "cannot locate the cross-reference data");
  }
  last_xref_offset_ = static_cast<uint64_t>(*offset);
  last_xref_kind_ = *kind;
  version_ = qpdf_->getPDFVersion();

  uint64_t highest = 0;
  for (const auto& [og, entry] : qpdf_->getXRefTable()) {
    highest = std::max<uint64_t>(highest, static_cast<uint32_t>(og.getObj()));
  }
  // /Size is one above the highest number, so a /Size of 10 raises `highest` to 9. The larger of
  // table and trailer wins, which keeps new objects clear of numbers that only one of them knows.
  QPDFObjectHandle size = qpdf_->getTrailer().getKey("/Size");
  if (size.isInteger() && size.getIntValue() > 1) {
    highest = std::max<uint64_t>(highest, static_cast<uint64_t>(size.getIntValue() - 1));
  }
  // Checked while still 64 bits wide, before the cast below could cut the number short.
  OVLIX_TRY(with_stage(stage, check_object_numbers(highest)));
  highest_object_number_ = static_cast<uint32_t>(highest);
  return {};
}

const PageObjects& LoadedDocument::pages() {
  // If the walk throws, pages_ stays empty and the next call walks again.
  if (!pages_) pages_ = read_page_objects(*qpdf_);
  return *pages_;
}

QPDFObjectHandle LoadedDocument::object(ObjRef ref) {
  return qpdf_->getObject(static_cast<int>(ref.number), ref.generation);
}

}  // namespace ovlix::pdf
