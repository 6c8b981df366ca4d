// Building a detached CMS SignedData with one signer.
//
// The output is DER: no signing-time attribute, SET OF values in DER order.
// An RSA key signs with PKCS#1 v1.5 and rsaEncryption as the signature
// algorithm for every digest, so building twice with the same inputs gives
// the same bytes. RSA-PSS and ECDSA keys sign with randomised schemes
// (RSASSA-PSS with its parameters, ecdsa-with-SHA*); a second build that
// must keep the first one's signature takes it as `previous_signature`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/credentials.h"
#include "crypto/signing_key.h"

namespace ovlix {

struct CmsAttribute {
  std::string oid;           // dotted form
  std::vector<Bytes> values; // each one complete DER element
};

struct SignedDataInput {
  ByteParts data;                       // hashed, never embedded
  std::optional<Bytes> data_digest;     // when set, stands for the digest of data
  const Credentials* credentials = nullptr;
  bool pades = false;                   // adds signing-certificate-v2
  std::string hash_algo;                // "sha384", "sha512", else SHA-256
  // When set, the digest in place of hash_algo's (EdDSA keys fix theirs).
  std::optional<crypto::DigestKind> digest_kind;
  bool rsa_pss = false;                 // an RSA key signs with RSASSA-PSS
  std::optional<ByteView> revocation_info;          // one DER value
  std::optional<CmsAttribute> unsigned_attribute;   // the timestamp token
  // The signature made by an earlier build over the same signed attributes;
  // used as it is instead of signing again.
  std::optional<crypto::KeySignature> previous_signature;
};

// The signed attributes as they are signed (under a universal SET tag):
// content type, message digest, signing-certificate-v2 with pades, and the
// revocation values when given.
Bytes signed_attributes(const SignedDataInput& input);

// The ContentInfo DER. The key is not read when `previous_signature` is set. Messages: "key: {}", "cert: {}", "chaincert: {}",
// "scv2: {}", "ria der: {}", "addsigner: {}".
// `made`, when given, receives the signature (value and algorithm).
Result<Bytes> build_signed_data(const SignedDataInput& input, crypto::KeySignature* made = nullptr);

}  // namespace ovlix
