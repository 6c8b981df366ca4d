// Opening a PDF with QPDF for whole-document work (decryption, encryption,
// metadata), and writing it back in full.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix::pdf {

// Why a PDF did not open: the reader refused the password (or the lack of
// one); the input is encrypted for certificate holders, which no password
// opens; or anything else, in the reader's words.
struct OpenFailure {
  enum class Cause { kPassword, kPublicKey, kUnreadable };
  Cause cause = Cause::kUnreadable;
  std::string text;  // the reader's text; for kPublicKey, kPublicKeyEncrypted

  // "<stage>: <text>"; the public-key message stands alone.
  Error at(const char* stage) const;
};

inline constexpr const char* kPublicKeyEncrypted =
    "the PDF is encrypted for certificate holders (/Adobe.PubSec); only password-protected PDFs can be "
    "opened";

struct OpenAttempt {
  std::unique_ptr<QPDF> qpdf;       // null when the PDF did not open
  OpenFailure failure;              // why, when it did not
  bool opened_by_password = false;  // a password given, not its absence, opened it
};

// One attempt at loading `bytes` (which must outlive the result), quietly,
// with the password when given, and its object streams checked
// (check_object_streams, input_bounds.h).
OpenAttempt attempt_open(ByteView bytes, const char* password = nullptr);

// The forms a password is tried in: as given (revisions 5 and 6 take UTF-8)
// and, when it differs, in PDFDocEncoding (revisions 2 to 4).
std::vector<std::string> password_forms(const std::string& utf8);

// Each form of the password, then none: a document whose user password is
// empty opens so, whatever password was tried. The failure is kPassword
// only when every attempt was refused for its password; otherwise it is
// the first other cause met.
OpenAttempt attempt_open_with_password(ByteView bytes, std::string_view password);

// The same as results. Failure: OpenFailure::text.
Result<std::unique_ptr<QPDF>> open_qpdf(ByteView bytes, const char* password = nullptr);
Result<std::unique_ptr<QPDF>> open_qpdf_with_password(ByteView bytes, std::string_view password);

// The first object of the cross-reference table, in ascending order of
// number and generation (descending with `from_highest`), for which
// `matches` holds. Objects are resolved one at a time and the walk stops at
// the first match, so a large document is not read whole.
std::optional<QPDFObjectHandle> find_object(
    QPDF& qpdf, bool from_highest, const std::function<bool(QPDFObjectHandle&)>& matches);

// Runs a configured writer into memory. Failure: "save: {}".
Result<Bytes> write_whole(QPDFWriter& writer);

}  // namespace ovlix::pdf
