// Signing with a key held elsewhere (a key service, an HSM, a smart card),
// in two phases around the bare signature value. begin_signature does all
// that one-shot signing does before the value and returns what the key must
// sign and a state (ops/signing_state.h); finish_signature takes the state
// and the value, checks the value with the certificate's key, and does all
// that comes after, to the signed PDF.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/outside_signature.h"
#include "ops/signing_state.h"
#include "pdf/split_file.h"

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

// Begins signing `in_path` into the prepared file `prepared_path` (which may
// be `in_path`) without holding either in memory; the state names the
// prepared file by its absolute path and size. The prepared file appears
// whole or not at all, as sign_pfx_file's output does. Messages: those of
// begin_signature and of sign_pfx_file about files.
Result<BegunSignature> begin_signature_file(const std::string& in_path, const std::string& prepared_path,
                                            ByteView certificates, std::string_view options_text);

// Options: "tsa_auth", "doc_tsa_auth" (credentials of the timestamp
// authorities named at the start) and "open_password" (an input that stays
// encrypted and gets validation data). Messages: those of
// decode_signing_state; "the prepared document does not match the
// messageDigest of the signed attributes"; that of checked_signature_value;
// "the document stays encrypted and gets validation data: give its
// open_password"; those of sign_pfx's stages after the signature value.
Result<SplitFile> finish_signature(ByteView state, ByteView signature, std::string_view options_text);

// Finishes a state begun by begin_signature_file: the prepared file it names
// must still have its size and covered bytes; the signed PDF goes to
// `out_path` (which may be the prepared file) the way sign_pfx_file writes.
// Messages: those of finish_signature; "this signing state holds its
// document: finish it with ovlix_finish_signature"; "the prepared file
// {path} has changed since the signing began (its size is not {n} bytes)";
// those of sign_pfx_file about files.
Result<void> finish_signature_file(ByteView state, ByteView signature, const std::string& out_path,
                                   std::string_view options_text);

// What a state asks of the outside key, as JSON: {"version": 1,
// "algorithm": "rsa-pkcs1"|"rsa-pss"|"ecdsa"|"ed25519"|"ed448", "digest":
// "sha256"|"sha384"|"sha512"|"shake256", "to_sign": "digest"|"attributes"},
// and "prepared_file" (its path) for a state begun from a file.
// Messages: those of decode_signing_state.
Result<std::string> signing_state_info(ByteView state);

// "sha256", "sha384", "sha512", "shake256": the digest as the two phases
// name it to their callers.
std::string_view digest_label(crypto::DigestKind digest);

}  // namespace ovlix
