// Encrypting an incremental update the way its encrypted input is: each
// string and stream of the update under its own object's key (ISO 32000
// algorithm 1; AESV3 uses the file key itself), with the document's own
// standard security handler and crypt filters, so the file keeps its
// passwords and what earlier signatures cover stays as it was.
//
// What the handler never encrypts stays in clear: the /Contents of
// signature dictionaries, XMP metadata when /EncryptMetadata is false, and
// (not passed through here) cross-reference streams and the trailer.
#pragma once

#include <string>

#include <qpdf/QPDF.hh>

#include "base/result.h"
#include "pdf/pdf_value.h"

namespace ovlix::pdf {

class UpdateEncryption {
 public:
  // The handler of a document QPDF opened with its password. Refused, with
  // a message saying what cannot be served: a handler other than the
  // standard one, an unknown crypt filter method, a version or revision
  // outside V1-V5 / R2-R6, and a file key QPDF cannot give.
  static Result<UpdateEncryption> of(QPDF& qpdf);

  // The body as it is written under `ref`: strings and stream data
  // encrypted. A stream that names its own /Crypt filter is refused.
  Result<ObjectBody> seal(ObjRef ref, const ObjectBody& body) const;

 private:
  enum class Method { kIdentity, kRc4, kAesV2, kAesV3 };

  Result<Bytes> encrypt(Method method, ObjRef ref, ByteView data) const;
  Result<void> seal_value(Value& value, ObjRef ref) const;
  Method stream_method(const Dict& dict) const;

  std::string file_key_;
  int version_ = 0;
  int revision_ = 0;
  Method strings_ = Method::kIdentity;
  Method streams_ = Method::kIdentity;
  Method embedded_files_ = Method::kIdentity;
  bool encrypt_metadata_ = true;
};

}  // namespace ovlix::pdf
