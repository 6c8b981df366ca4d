// Signing with a key held elsewhere (a key service, an HSM, a smart card),
// in two phases around the bare signature value. begin_signature does all
// that one-shot signing does before the value and returns what the key must
// sign and a state (ops/signing_state.h); finish_signature takes the state
// and the value, checks the value with the certificate's key, and does all
// that comes after, to the signed PDF.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/outside_signature.h"
#include "ops/signing_state.h"
#include "pdfutil/split_file.h"

namespace ovlix {

struct BegunSignature {
  Bytes state;
  Bytes to_sign;
  SignatureScheme scheme = SignatureScheme::kRsaPkcs1;
  crypto::DigestKind digest = crypto::DigestKind::kSha256;
  ToSignForm form = ToSignForm::kDigest;
};

// `certificates`: the signer's certificate then its chain (PEM or DER).
// Options: those of sign_pfx but "password", and "to_sign". Messages: those
// of sign_pfx's stages before the signature value; of load_certificates,
// scheme_for_key and scheme_digest; "to_sign: '{}' is neither \"digest\" nor
// \"attributes\""; "{Ed25519|Ed448} keys sign the message itself: to_sign
// must be \"attributes\"".
Result<BegunSignature> begin_signature(ByteView pdf, ByteView certificates, std::string_view options_text);

// Options: "tsa_auth", "doc_tsa_auth" (credentials of the timestamp
// authorities named at the start) and "open_password" (an input that stays
// encrypted and gets validation data). Messages: those of
// decode_signing_state; "the prepared document does not match the
// messageDigest of the signed attributes"; that of checked_signature_value;
// "the document stays encrypted and gets validation data: give its
// open_password"; those of sign_pfx's stages after the signature value.
Result<SplitFile> finish_signature(ByteView state, ByteView signature, std::string_view options_text);

// What a state asks of the outside key, as JSON: {"version": 1,
// "algorithm": "rsa-pkcs1"|"rsa-pss"|"ecdsa"|"ed25519"|"ed448", "digest":
// "sha256"|"sha384"|"sha512"|"shake256", "to_sign": "digest"|"attributes"}.
// Messages: those of decode_signing_state.
Result<std::string> signing_state_info(ByteView state);

// "sha256", "sha384", "sha512", "shake256": the digest as the two phases
// name it to their callers.
std::string_view digest_label(crypto::DigestKind digest);

}  // namespace ovlix
