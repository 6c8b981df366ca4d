/*
 * Runs a whole signing in memory, from options and credentials to the finished file. The public
 * entry points differ only in where options, credentials and the digest come from; all of them end
 * in sign_document. That runs prepare_signed_document, which fixes the bytes to be covered, then
 * builds the CMS request over them, then calls complete_signed_document, which embeds the CMS and
 * appends any long-term data. PreparedSignature links the two halves and owns buffers that the
 * request and the prepared file may view, so it has to live until the last stage returns.
 */
#include "ops/sign.h"

#include <optional>

#include "ops/signature_request.h"
#include "options/appearance_reader.h"
#include "cms/cms_reader.h"
#include "cms/credentials.h"
#include "ops/sign_cms.h"
#include "cms/signed_data.h"
#include "ops/protected_input.h"
#include "encrypt/encrypt.h"
#include "encrypt/encryption_inputs.h"
#include "fields/signature_preparation.h"
#include "ops/prepare.h"
#include "fields/signature_dict.h"
#include "options/options_json.h"
#include "options/sign_options.h"
#include "revocation/collect.h"
#include "revocation/signer_check.h"
#include "ltv/ltv_stages.h"
#include "ops/sign_stages.h"

namespace ovlix {
namespace {

Result<SplitFile> sign_document(ByteView pdf, LazyCredentials& credentials, const nlohmann::json& doc,
                                const SignOptions& options, const CoveredDigest& digest);

}  // namespace

uint64_t placeholder_size(uint64_t certificate_bytes, uint64_t revocation_bytes, bool timestamp) {
  uint64_t x = 3000 + certificate_bytes + revocation_bytes;
  if (timestamp) x += 9000;
  // A fifth is added in whole-number division, then the floor applies. With 2000 certificate bytes
  // and a timestamp: 3000 + 2000 + 9000 = 14000, plus 2800 gives 16800. With 1500 bytes and no
  // timestamp: 4500 + 900 = 5400, so 8192 is returned.
  const uint64_t size = x + x / 5;
  return size < 8193 ? 8192 : size;
}

Result<SplitFile> sign_pfx(ByteView pdf, ByteView pfx, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(options_text));
  OVLIX_TRY_ASSIGN(const SignOptions options, read_sign_options(doc, Operation::kSignPfx));
  return sign_pfx(pdf, pfx, doc, options, CoveredDigest());
}

Result<SplitFile> sign_pfx(ByteView pdf, ByteView pfx, const nlohmann::json& doc, const SignOptions& options,
                           const CoveredDigest& digest) {
  // Nothing is parsed yet: a bad file or password shows up at the first get(), so an earlier
  // stage's error is reported first.
  LazyCredentials credentials(pfx, options.password);
  return sign_document(pdf, credentials, doc, options, digest);
}

Result<SplitFile> sign_with_loaded(ByteView pdf, const Credentials& loaded, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(options_text));
  OVLIX_TRY_ASSIGN(const SignOptions options, read_sign_options(doc, Operation::kSignPfx));
  LazyCredentials credentials(loaded);
  return sign_document(pdf, credentials, doc, options, CoveredDigest());
}

namespace {

Result<SplitFile> sign_document(ByteView pdf, LazyCredentials& credentials, const nlohmann::json& doc,
                                const SignOptions& options, const CoveredDigest& digest) {
  OVLIX_TRY_ASSIGN(PreparedSignature signature, prepare_signed_document(pdf, credentials, doc, options));
  OVLIX_TRY_ASSIGN(const Credentials* loaded, credentials.get());
  SignedDataInput input = signed_data_input(signature.prepared.covered(), *loaded, options);
  // This is a view into `signature`, which must stay in place until the CMS is built.
  if (signature.revocation_info) input.revocation_info = ByteView(*signature.revocation_info);
  // A digest set here also keeps sign_with_credentials from hashing the data itself when a
  // timestamp is wanted.
  if (digest) {
    OVLIX_TRY_ASSIGN(input.data_digest, digest(crypto::digest_from_name(input.hash_algo), input.data));
  }
  return complete_signed_document(signature, std::move(input), options, signature.opened.password);
}

}  // namespace

// The pointer leads either to the caller's preloaded credentials or into this object, so it must
// not outlive them. A failed load is not remembered: the next call tries again.
Result<const Credentials*> LazyCredentials::get() {
  if (preloaded_ != nullptr) return preloaded_;
  if (!loaded_) {
    auto result = load_credentials(bytes_, password_);
    if (!result.ok()) return std::move(result).take_error();
    loaded_ = std::move(result).value();
  }
  return &*loaded_;
}

Result<PreparedSignature> prepare_signed_document(ByteView pdf, LazyCredentials& credentials,
                                                  const nlohmann::json& doc, const SignOptions& options) {
  PreparedSignature out;
  // 1-2: options (read by the caller), appearance, placements.
  OVLIX_TRY_ASSIGN(const AppearanceOptions appearance,
                   appearance_if_visible(doc, !options.placements.empty()));

  // 3: open a protected input: decrypted whole when unsigned, kept
  // encrypted (`document_password`) when a rewrite would break signatures.
  ProtectedInput& opened = out.opened;
  if (options.open_password) {
    OVLIX_TRY_ASSIGN(opened, open_protected_input(pdf, *options.open_password));
    // From here on `pdf` views the buffer owned by out.opened, and every later stage works on the
    // decrypted bytes.
    if (opened.decrypted) pdf = *opened.decrypted;
    // A password in `opened` means the input stays encrypted with its own handler, which leaves no
    // room for a second encryption.
    if (opened.password && options.encrypt_password) {
      return make_error(
          "encrypt_password cannot be used on a signed encrypted PDF: the output keeps its encryption");
    }
  }
  const std::optional<std::string>& document_password = opened.password;
  // 4: encrypted output cannot carry long-term validation data, nor keep
  // the input's signatures; its passwords need their stored form.
  OVLIX_TRY(check_ltv_encryption(options));
  std::optional<EncryptionPasswords> passwords;
  if (options.encrypt_password) {
    OVLIX_TRY_ASSIGN(passwords, encryption_passwords(*options.encrypt_password,
                                                     *options.owner_password_effective()));
    // This runs after `pdf` may have been switched to the decrypted bytes, and before any
    // preparation work is spent.
    OVLIX_TRY(check_no_signatures_to_break(pdf));
  }

  // 5: the certificate list, signer first.
  std::vector<Bytes>& certificates = out.certificates;
  // A contents_size of 0 asks for a computed size, which needs the certificates' lengths. With a
  // fixed size and no LTV the list stays empty and this step loads no credentials.
  if (options.contents_size == 0 || options.ltv_effective()) {
    OVLIX_TRY_ASSIGN(const Credentials* loaded, credentials.get());
    certificates.push_back(loaded->certificate);
    certificates.insert(certificates.end(), loaded->chain.begin(), loaded->chain.end());
  }
  // 6: revocation values carried inside the CMS.
  std::optional<Bytes>& revocation_info = out.revocation_info;
  // ltv_effective() is also part of the condition that fills `certificates`, so the list is never
  // empty here.
  if (options.ltv_effective() && options.embed_revocation) {
    revocation_info = build_revocation_archival(certificates);
  }
  // 7: the placeholder size.
  uint64_t contents_size = options.contents_size;
  if (contents_size == 0) {
    uint64_t certificate_bytes = 0;
    for (const Bytes& cert : certificates) certificate_bytes += cert.size();
    contents_size = placeholder_size(certificate_bytes, revocation_info ? revocation_info->size() : 0,
                                     options.signature_timestamp_wanted());
  }

  // 8: the signer name shown in the signature dictionary.
  std::optional<std::string> signer_name = options.signer_name;
  // A name given in the options wins; only without one is the signer's certificate read for it.
  if (!signer_name) {
    OVLIX_TRY_ASSIGN(const Credentials* loaded, credentials.get());
    signer_name = signer_display_name(loaded->certificate);
  }

  // 9: signer checks.
  if (options.signer_checks_wanted() || !options.trusted_roots.empty()) {
    // Trusted roots alone are enough to start the checks, even when none of the others is wanted.
    // A failure ends the signing before the document is prepared.
    OVLIX_TRY_ASSIGN(const Credentials* loaded, credentials.get());
    SignerCheckOptions checks;
    checks.trusted_roots = options.trusted_roots;
    checks.verify_expiry = options.check_expiry();
    checks.verify_crl = options.check_crl();
    checks.verify_ocsp = options.check_ocsp();
    OVLIX_TRY(verify_signer(loaded->certificate, loaded->chain, checks));
  }

  // 10: prepare.
  PrepareRequest request = prepare_request(pdf, options, appearance);
  request.signer_name = signer_name;
  request.contents_size = contents_size;
  request.password = document_password;
  OVLIX_TRY_ASSIGN(PreparedDocument prepared, prepare_signature(request));

  // 11: encrypt before hashing, so that the signature covers the encrypted
  // file.
  if (passwords) {
    OVLIX_TRY_ASSIGN(EncryptedDocument encrypted,
                     encrypt_prepared(prepared.file.joined(), prepared.placeholder.object,
                                      passwords->user, passwords->owner));
    // The first placeholder describes the unencrypted file, so the prepared document is rebuilt
    // around the one encrypt_prepared reports. The head is empty because the encrypted file is a
    // single new buffer.
    OVLIX_TRY_ASSIGN(prepared, finish_prepared(SplitFile{{}, std::move(encrypted.pdf)}, encrypted.placeholder));
  }

  out.prepared = std::move(prepared);
  // Kept because the archive timestamp is later given the same size.
  out.contents_size = contents_size;
  return out;
}

Result<SplitFile> complete_signed_document(PreparedSignature& signature, SignedDataInput input,
                                           const SignOptions& options,
                                           const std::optional<std::string>& document_password) {
  PreparedDocument& prepared = signature.prepared;
  // 12-13: CMS over the covered bytes, embedded in place.
  std::optional<TimestampSettings> timestamp;
  // Left unset, `timestamp` makes sign_with_credentials stop after its first build.
  if (options.signature_timestamp_wanted()) {
    timestamp = TimestampSettings{options.signature_tsa_url(), std::nullopt, options.tsa_fallback};
    if (options.signature_tsa_auth()) timestamp->auth = options.signature_tsa_auth()->joined();
  }
  OVLIX_TRY_ASSIGN(const Bytes cms, sign_with_credentials(std::move(input), timestamp));
  // Embedding comes before the LTV stages, which take the signed file as their input.
  OVLIX_TRY(embed_prepared(prepared, cms));
  if (!options.ltv_effective()) {
    // A decrypted input is a local buffer: the head must not outlive it.
    if (signature.opened.decrypted) return SplitFile{{}, prepared.file.joined()};
    // The head may still borrow the caller's input, which then has to outlive the returned file.
    return std::move(prepared.file);
  }

  // 14: the signer's validation data.
  OVLIX_TRY_ASSIGN(Bytes with_store, add_signer_validation_data(prepared.file.joined(), prepared.byte_range,
                                                                signature.certificates, document_password));
  // `lta` is looked at only past the ltv_effective() return above, so it has no effect without
  // LTV.
  if (!options.lta) return SplitFile{{}, std::move(with_store)};

  // 15: archive timestamp and its validation data.
  std::optional<std::string> doc_auth;
  if (options.doc_tsa_auth()) doc_auth = options.doc_tsa_auth()->joined();
  // The timestamp stage receives the file that already holds the validation data, so the order of
  // these two stages matters.
  OVLIX_TRY_ASSIGN(Bytes archived, add_archive_timestamp(with_store, options.doc_tsa_url(), doc_auth,
                                                         signature.contents_size, document_password,
                                                         options.tsa_fallback));
  return SplitFile{{}, std::move(archived)};
}

}  // namespace ovlix
