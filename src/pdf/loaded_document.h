// A PDF loaded from memory with QPDF, plus what the incremental writer needs
// to know about the input's own bytes (its last cross-reference section).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/page_objects.h"
#include "pdf/pdf_value.h"
#include "pdf/update_encryption.h"
#include "pdf/xref_reader.h"

namespace ovlix::pdf {

class LoadedDocument {
 public:
  // Parses `bytes` (borrowed: they must outlive the document). A file whose
  // cross-reference data cannot be followed from its startxref is rewritten
  // whole first, so that an update appended to it is readable; such a
  // document owns its rewritten bytes. Message: "<stage>: {}", by default
  // "load PDF: {}".
  //
  // An encrypted document is refused unless its `password` is given; with
  // it, the document is read decrypted and updates to it are encrypted the
  // way it is (encryption()). Such a document is never rewritten: its
  // signatures would break. Messages then also: "<stage>: could not open the
  // PDF (wrong password?)" (the password is refused), "<stage>: cannot keep
  // the PDF encrypted: {}". A PDF encrypted for certificate holders gets
  // kPublicKeyEncrypted (qpdf_session.h), with or without a password.
  static Result<std::unique_ptr<LoadedDocument>> load(
      ByteView bytes, const char* stage = "load PDF",
      const std::optional<std::string>& password = std::nullopt);

  QPDF& qpdf() { return *qpdf_; }
  // The bytes the update is appended to.
  ByteView bytes() const { return bytes_; }
  // The highest object number in use; new objects are numbered after it.
  uint32_t highest_object_number() const { return highest_object_number_; }
  const std::string& version() const { return version_; }
  XrefKind last_xref_kind() const { return last_xref_kind_; }
  uint64_t last_xref_offset() const { return last_xref_offset_; }
  // Whether the input had to be rewritten to be usable.
  bool repaired() const { return !owned_bytes_.empty(); }

  // How updates are encrypted; null for a document without encryption.
  const UpdateEncryption* encryption() const { return encryption_ ? &*encryption_ : nullptr; }

  QPDFObjectHandle trailer() { return qpdf_->getTrailer(); }
  QPDFObjectHandle object(ObjRef ref);

  // The pages, read once; the walk may throw as the object model does on a
  // broken tree. Read them before starting an update: the numbers the object
  // model gives pages it makes objects of are not handed out again.
  const PageObjects& pages();
  // The pages when they have been read, null otherwise.
  const PageObjects* pages_if_read() const { return pages_ ? &*pages_ : nullptr; }

 private:
  LoadedDocument() = default;
  Result<void> parse(ByteView bytes, const char* stage, const std::optional<std::string>& password);

  std::unique_ptr<QPDF> qpdf_;
  Bytes owned_bytes_;
  ByteView bytes_;
  uint32_t highest_object_number_ = 0;
  std::string version_;
  XrefKind last_xref_kind_ = XrefKind::kTable;
  uint64_t last_xref_offset_ = 0;
  std::optional<UpdateEncryption> encryption_;
  std::optional<PageObjects> pages_;
};

ObjRef ref_of(const QPDFObjectHandle& handle);

}  // namespace ovlix::pdf
