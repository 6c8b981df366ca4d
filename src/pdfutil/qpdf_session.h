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

// Loads `bytes` (which must outlive the result), quietly; the password is
// tried when given. Failure: the object model's error text, or that of
// check_object_streams (input_bounds.h).
Result<std::unique_ptr<QPDF>> open_qpdf(ByteView bytes, const char* password = nullptr);

// The forms a password is tried in: as given (revisions 5 and 6 take UTF-8)
// and, when it differs, in PDFDocEncoding (revisions 2 to 4).
std::vector<std::string> password_forms(const std::string& utf8);

// Opens with each form of the password, then without one: a document whose
// user password is empty opens so, whatever password was tried. Failure:
// the last attempt's error text.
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
