/*
 * Splits signing around a signature value made elsewhere. begin_document prepares the PDF, digests
 * its covered bytes, builds the signed attributes from that digest and derives what the key must
 * sign; begin_signature then puts the document into the encoded state. finish_signature decodes
 * the state, checks the document against the stored digest and passes it to finish_document, which
 * rebuilds the attributes, checks the value over them and runs the remaining stages. Both phases
 * must arrive at the same attributes, so they share attributes_request and its inputs travel in
 * the state.
 */
#include "ops/two_phase.h"

#include <openssl/x509.h>

#include "cms/credentials.h"
#include "cms/signed_data.h"
#include "ops/sign_stages.h"
#include "ops/signature_request.h"
#include "ops/two_phase_stages.h"
#include "options/json_values.h"
#include "options/options_json.h"
#include "options/sign_options.h"

namespace ovlix {
namespace {

// With no choice given, an EdDSA key gets the attributes and other keys get their digest. An
// explicit "digest" for an EdDSA key is an error, not silently changed to "attributes".
Result<ToSignForm> to_sign_form(const std::optional<std::string>& given, SignatureScheme scheme) {
  if (!given) return is_eddsa(scheme) ? ToSignForm::kAttributes : ToSignForm::kDigest;
  if (*given == "attributes") return ToSignForm::kAttributes;
  if (*given != "digest") return make_error("to_sign: '" + *given + "' is neither \"digest\" nor \"attributes\"");
  if (is_eddsa(scheme)) {
    return make_error(std::string(scheme == SignatureScheme::kEd25519 ? "Ed25519" : "Ed448") +
                      " keys sign the message itself: to_sign must be \"attributes\"");
  }
  return ToSignForm::kDigest;
}

// The request that rebuilds, at either phase, the signed attributes that the
// value signs.
SignedDataInput attributes_request(const Credentials& signer, bool pades, crypto::DigestKind digest,
                                   const Bytes& message_digest, const std::optional<Bytes>& revocation_info) {
  SignedDataInput input;
  // The request points at the signer and views the revocation values without copying them, so both
  // must outlive it.
  input.credentials = &signer;
  input.pades = pades;
  input.digest_kind = digest;
  input.data_digest = message_digest;
  if (revocation_info) input.revocation_info = ByteView(*revocation_info);
  return input;
}

}  // namespace

std::string_view digest_label(crypto::DigestKind digest) {
  switch (digest) {
    case crypto::DigestKind::kSha1: return "sha1";
    case crypto::DigestKind::kSha256: return "sha256";
    case crypto::DigestKind::kSha384: return "sha384";
    case crypto::DigestKind::kSha512: return "sha512";
    case crypto::DigestKind::kShake256: return "shake256";
  }
  return "";
}

Result<std::string> signing_state_info(ByteView state_bytes) {
  // Decoding runs all the checks that finishing would, so a damaged or malformed state gives an
  // error here and no partial JSON.
  OVLIX_TRY_ASSIGN(const SigningState state, decode_signing_state(state_bytes));
  nlohmann::json info = {{"version", kSigningStateVersion},
                               {"algorithm", std::string(scheme_name(state.scheme))},
                               {"digest", std::string(digest_label(state.digest))},
                               {"to_sign", state.to_sign == ToSignForm::kDigest ? "digest" : "attributes"}};
  if (state.prepared_path) info["prepared_file"] = *state.prepared_path;
  return info.dump();
}

// The order follows what each step needs: the key comes from the certificate, the scheme from the
// key, the digest and form from the scheme, and the document must be prepared before its covered
// bytes can be hashed. The state is returned without its document or file name, which the caller
// must add before encoding.
Result<BegunDocument> begin_document(ByteView pdf, ByteView certificates, std::string_view options_text,
                                     const CoveredDigest& digest) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(options_text));
  OVLIX_TRY_ASSIGN(const SignOptions options, read_sign_options(doc, Operation::kBeginSignature));
  BegunDocument out;
  const std::optional<std::string> form = read_text(doc, keys::to_sign);
  const std::optional<std::string> hash_algo = read_text(doc, keys::hash_algo);
  OVLIX_TRY_ASSIGN(const Credentials signer, load_certificates(certificates));
  const crypto::X509Ptr certificate = crypto::parse_x509(signer.certificate);
  if (!certificate) return make_error("the signer certificate is not a valid DER certificate");
  // The key is borrowed from `certificate` and is not freed here; it is valid only while that
  // object lives.
  EVP_PKEY* key = X509_get0_pubkey(certificate.get());
  if (key == nullptr) return make_error("the signer certificate's public key cannot be read");

  BegunSignature& begun = out.begun;
  OVLIX_TRY_ASSIGN(begun.scheme, scheme_for_key(key, options.rsa_pss));
  OVLIX_TRY_ASSIGN(begun.digest, scheme_digest(begun.scheme, hash_algo));
  OVLIX_TRY_ASSIGN(begun.form, to_sign_form(form, begun.scheme));
  OVLIX_TRY_ASSIGN(Bytes algorithm, scheme_algorithm(key, begun.scheme, begun.digest));

  LazyCredentials credentials(signer);
  OVLIX_TRY_ASSIGN(out.prepared, prepare_signed_document(pdf, credentials, doc, options));
  PreparedSignature& prepared = out.prepared;

  SigningState& state = out.state;
  // An empty function means hashing in memory, as begin_signature asks; the file variant passes
  // one that reads through the mapping.
  if (digest) {
    OVLIX_TRY_ASSIGN(state.message_digest, digest(begun.digest, prepared.prepared.covered()));
  } else {
    state.message_digest = crypto::digest(begun.digest, prepared.prepared.covered());
  }
  // The attributes contain the document's digest, so this must follow the hashing above.
  const Bytes attributes = signed_attributes(
      attributes_request(signer, options.pades, begun.digest, state.message_digest, prepared.revocation_info));
  // Two hashes are involved: the covered bytes give message_digest, and the attributes holding it
  // give the value to sign. With SHA-256 the digest form is 32 bytes; the other form is the
  // attributes in full.
  begun.to_sign = begun.form == ToSignForm::kDigest ? crypto::digest(begun.digest, attributes) : attributes;

  state.placeholder = prepared.prepared.placeholder;
  state.byte_range = prepared.prepared.byte_range;
  // The signer goes first because finish_document takes the first entry as signer and the rest as
  // chain: a signer with two chain certificates makes three entries.
  state.certificates.push_back(signer.certificate);
  state.certificates.insert(state.certificates.end(), signer.chain.begin(), signer.chain.end());
  state.scheme = begun.scheme;
  state.digest = begun.digest;
  state.pades = options.pades;
  state.revocation_info = prepared.revocation_info;
  // Moved last, as nothing here needs the algorithm after this.
  state.signature_algorithm = std::move(algorithm);
  state.to_sign = begun.form;
  state.timestamp = options.timestamp;
  state.ltv = options.ltv;
  state.lta = options.lta;
  state.tsa_fallback = options.tsa_fallback;
  state.tsa_url = options.tsa_url;
  state.doc_tsa_url = options.doc_tsa_url_given;
  state.contents_size = prepared.contents_size;
  // Records only that a password opened the input, never the password; finish_settings uses this
  // to decide whether to ask for it again.
  state.encrypted_input = prepared.opened.password.has_value();
  return out;
}

Result<BegunSignature> begin_signature(ByteView pdf, ByteView certificates, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(BegunDocument begun, begin_document(pdf, certificates, options_text, CoveredDigest()));
  // Must precede the encoding. prepared_path stays unset and prepared_size 0, the combination the
  // decoder accepts for a state that holds its document.
  begun.state.pdf = begun.prepared.prepared.file.joined();
  begun.begun.state = encode_signing_state(begun.state);
  // The explicit move is needed because a member of a local is not moved implicitly on return.
  return std::move(begun.begun);
}

Result<FinishOptions> read_finish_options(std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(options_text));
  FinishOptions given;
  given.tsa_auth = read_credentials(doc, keys::tsa_auth);
  given.doc_tsa_auth = read_credentials(doc, keys::doc_tsa_auth);
  given.open_password = read_text(doc, keys::open_password);
  return given;
}

// Merges the choices kept in the state with the secrets given now. The stages cannot be changed at
// this point, since FinishOptions carries only credentials and the password.
Result<FinishSettings> finish_settings(const FinishOptions& given, const SigningState& state) {
  // The stages after the value, as chosen at the start, with the secrets
  // that the state does not hold.
  FinishSettings settings;
  SignOptions& options = settings.options;
  options.timestamp = state.timestamp;
  options.ltv = state.ltv;
  options.lta = state.lta;
  options.tsa_fallback = state.tsa_fallback;
  options.tsa_url = state.tsa_url;
  options.doc_tsa_url_given = state.doc_tsa_url;
  options.tsa_auth = given.tsa_auth;
  options.doc_tsa_auth_given = given.doc_tsa_auth;
  // Asked after the flags are copied, as the answer comes from these options. A password given
  // when it is not needed is ignored, and a missing one fails before any signing work.
  if (state.encrypted_input && options.ltv_effective()) {
    settings.document_password = given.open_password;
    if (!settings.document_password) {
      return make_error("the document stays encrypted and gets validation data: give its open_password");
    }
  }
  return settings;
}

PreparedSignature prepared_from_state(SigningState& state, SplitFile document) {
  PreparedSignature prepared;
  prepared.prepared.file = std::move(document);
  prepared.prepared.placeholder = state.placeholder;
  prepared.prepared.byte_range = state.byte_range;
  prepared.contents_size = state.contents_size;
  // Moved out, so later steps must read the revocation values from `prepared`, as finish_document
  // does, and not from the state.
  prepared.revocation_info = std::move(state.revocation_info);
  // Copied, because finish_document still reads the state's own list.
  prepared.certificates = state.certificates;
  return prepared;
}

Result<SplitFile> finish_document(SigningState& state, PreparedSignature& prepared, ByteView signature,
                                  const FinishSettings& settings) {
  Credentials signer;
  // front() is valid because decoding refuses a state without certificates.
  signer.certificate = state.certificates.front();
  signer.chain.assign(state.certificates.begin() + 1, state.certificates.end());
  const crypto::X509Ptr certificate = crypto::parse_x509(signer.certificate);
  EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
  if (key == nullptr) return make_error("the signer certificate's public key cannot be read");

  // Built from the stored digest, not from the document, so the caller must already have compared
  // the two.
  SignedDataInput input =
      attributes_request(signer, state.pades, state.digest, state.message_digest, prepared.revocation_info);
  // The value is checked over the rebuilt attributes before it is embedded, so a value made by
  // another key or for other attributes stops here.
  OVLIX_TRY_ASSIGN(Bytes value,
                   checked_signature_value(key, state.scheme, state.digest, signed_attributes(input), signature));
  // Hands the finished value to the later stages in place of a signing key. The algorithm is moved
  // out of the state, so a state can go through this function only once.
  input.previous_signature = crypto::KeySignature{std::move(value), std::move(state.signature_algorithm)};
  input.data = prepared.prepared.covered();
  return complete_signed_document(prepared, std::move(input), settings.options, settings.document_password);
}

Result<SplitFile> finish_signature(ByteView state_bytes, ByteView signature, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const FinishOptions given, read_finish_options(options_text));
  OVLIX_TRY_ASSIGN(SigningState state, decode_signing_state(state_bytes));
  // Such a state has an empty `pdf`, so there would be nothing here to finish.
  if (state.prepared_path) {
    return make_error("this signing state names its prepared file (" + *state.prepared_path +
                      "): finish it with ovlix_finish_signature_file");
  }
  OVLIX_TRY_ASSIGN(const FinishSettings settings, finish_settings(given, state));
  // The head is empty and the whole document is the tail, the part SplitFile owns, so the
  // signature can be written into it.
  PreparedSignature prepared = prepared_from_state(state, SplitFile{{}, std::move(state.pdf)});
  // Without this comparison the attributes could carry a digest that the document does not have,
  // and the finished signature would not verify.
  if (crypto::digest(state.digest, prepared.prepared.covered()) != state.message_digest) {
    return make_error(std::string(kDocumentChanged));
  }
  return finish_document(state, prepared, signature, settings);
}

}  // namespace ovlix
