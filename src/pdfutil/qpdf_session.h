// Opening a PDF with QPDF for whole-document work (decryption, encryption,
// metadata), and writing it back in full.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix::pdf {

// Loads `bytes` (which must outlive the result), quietly; the password is
// tried when given. Failure: the object model's error text.
Result<std::unique_ptr<QPDF>> open_qpdf(ByteView bytes, const char* password = nullptr);

// Runs a configured writer into memory. Failure: "save: {}".
Result<Bytes> write_whole(QPDFWriter& writer);

}  // namespace ovlix::pdf
