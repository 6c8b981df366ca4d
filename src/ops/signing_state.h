// The state that the first phase of signing with an outside key hands to
// the second: everything chosen and prepared, nothing secret.
//
// Layout: the 20 bytes "%OVLIX-SIGNING-STATE", one version byte (1), the
// fields as one DER SEQUENCE, then the SHA-256 of all that precedes it. The
// trailing hash is a checksum, not a MAC: the state holds no secret and
// needs none (finish verifies the signature value with the certificate in
// the state, and a forged state can only make a signature its forger could
// have made anyway). It catches a state cut short, changed in storage or
// transit, or pasted together; the magic catches a file that is no state;
// the version byte lets a later library refuse an older layout by name.
// Decoding still checks that the placeholder lies inside the document, so
// that a rewritten state cannot make finish write outside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/outside_signature.h"
#include "crypto/openssl_support.h"
#include "pdf/byte_range.h"

namespace ovlix {

inline constexpr uint8_t kSigningStateVersion = 1;

enum class ToSignForm : uint8_t { kDigest = 1, kAttributes = 2 };

struct SigningState {
  Bytes pdf;                           // prepared, /Contents all "0"; empty when in a file
  // Begun from a file: the prepared file, named by its absolute path and its
  // size (its covered bytes by `message_digest`).
  std::optional<std::string> prepared_path;
  uint64_t prepared_size = 0;
  SignaturePlaceholder placeholder;
  ByteRange byte_range{};
  std::vector<Bytes> certificates;     // signer first
  SignatureScheme scheme = SignatureScheme::kRsaPkcs1;
  crypto::DigestKind digest = crypto::DigestKind::kSha256;
  Bytes message_digest;                // of the covered bytes
  bool pades = false;
  std::optional<Bytes> revocation_info;
  Bytes signature_algorithm;           // the SignerInfo's AlgorithmIdentifier
  ToSignForm to_sign = ToSignForm::kDigest;
  // The stages after the signature value, as chosen at the start.
  bool timestamp = false;
  bool ltv = false;
  bool lta = false;
  bool tsa_fallback = true;
  std::optional<std::string> tsa_url;
  std::optional<std::string> doc_tsa_url;
  uint64_t contents_size = 0;
  bool encrypted_input = false;        // validation data needs the open password

  uint64_t document_size() const { return prepared_path ? prepared_size : pdf.size(); }
};

Bytes encode_signing_state(const SigningState& state);

// Messages: "not an Ovlix signing state", "signing state version N is not
// supported (this library reads version 1)", "the signing state is damaged
// or truncated (its checksum does not match)", "the signing state is
// malformed".
Result<SigningState> decode_signing_state(ByteView bytes);

}  // namespace ovlix
