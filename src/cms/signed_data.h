// Building a detached CMS SignedData with one RSA signer.
//
// The output is deterministic DER: no signing-time attribute, SET OF values
// in DER order, rsaEncryption as the signature algorithm for every digest.
// Building twice with the same inputs gives the same bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/credentials.h"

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
  std::optional<ByteView> revocation_info;          // one DER value
  std::optional<CmsAttribute> unsigned_attribute;   // the timestamp token
};

// The ContentInfo DER. Messages: "key: {}", "cert: {}", "chaincert: {}",
// "scv2: {}", "ria der: {}", "addsigner: {}".
Result<Bytes> build_signed_data(const SignedDataInput& input);

}  // namespace ovlix
