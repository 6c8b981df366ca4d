// A CMS SignedData or an RFC 3161 timestamp token, opened once with
// OpenSSL's parser, and what signing, verification and reports read from
// it: signers, certificates, attributes, the embedded timestamp token and
// the token's TSTInfo. Nothing here verifies anything.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <openssl/cms.h>
#include <openssl/ts.h>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/openssl_handles.h"

namespace ovlix {

class ParsedCms {
 public:
  // The ContentInfo at the start of `bytes`, BER or DER; what follows it is
  // not read, and `used`, when given, receives the length it spans.
  // Nothing when it does not parse or holds no SignedData.
  static std::optional<ParsedCms> open(ByteView bytes, size_t* used = nullptr);

  CMS_ContentInfo* get() const { return cms_.get(); }
  int signer_count() const;
  // The first SignerInfo, or null when there is none.
  CMS_SignerInfo* first_signer() const;
  // Every plain certificate the CMS carries, in a new stack (empty when none).
  crypto::X509StackPtr certificates() const;
  // The certificate of the CMS that `signer` names (the first match), or
  // null. OpenSSL's signature checks use it from then on.
  X509* signer_certificate(CMS_SignerInfo* signer) const;
  // The encapsulated content; nothing for a detached value.
  std::optional<Bytes> encapsulated() const;

 private:
  explicit ParsedCms(crypto::CmsPtr cms) : cms_(std::move(cms)) {}
  crypto::CmsPtr cms_;
};

// DER of the first value of the signer's first signed (or unsigned)
// attribute of type `oid` (dotted); nothing when absent.
std::optional<Bytes> signed_attribute_value(CMS_SignerInfo* signer, const char* oid);
std::optional<Bytes> unsigned_attribute_value(CMS_SignerInfo* signer, const char* oid);
// The signingTime attribute, or null.
const ASN1_TIME* signing_time(CMS_SignerInfo* signer);
// The signature timestamp: the DER ContentInfo of the id-aa-timeStampToken
// unsigned attribute; nothing when absent.
std::optional<Bytes> embedded_timestamp_token(CMS_SignerInfo* signer);

class TimestampToken {
 public:
  // Messages: "not a ContentInfo of SignedData", "no TSTInfo content",
  // "malformed TSTInfo".
  static Result<TimestampToken> open(ByteView bytes);
  // The same from a CMS opened before.
  static Result<TimestampToken> of(ParsedCms cms);

  const ParsedCms& cms() const { return cms_; }
  const ASN1_GENERALIZEDTIME* gen_time() const;
  // The message imprint: its hash algorithm (dotted) and hashed message.
  std::string imprint_algorithm() const;
  ByteView imprint() const;
  // Whether the token stamps `data`: TSTInfo version 1, an imprint
  // algorithm without parameters (or NULL ones) and the digest of `data`
  // with it equal to the hashed message.
  bool stamps(const ByteParts& data) const;

 private:
  TimestampToken(ParsedCms cms, crypto::TstInfoPtr info) : cms_(std::move(cms)), info_(std::move(info)) {}
  ParsedCms cms_;
  crypto::TstInfoPtr info_;
};

}  // namespace ovlix
