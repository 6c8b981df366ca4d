/*
 * Signs data into a CMS SignedData and, on request, embeds a timestamp token over the signature.
 * Credentials are loaded first and lent by pointer to the build input. Without a timestamp one
 * build is the result. With one, the signature is read back out of the first build, its digest is
 * sent for a token, and a second build carries that token as an unsigned attribute while reusing
 * the first signature and data digest.
 */
#include "cms/sign_cms.h"

#include "cms/content_info.h"
#include "cms/credentials.h"
#include "cms/oids.h"
#include "crypto/openssl_support.h"
#include "der/der.h"
#include "tsa/timestamp_client.h"

namespace ovlix {
namespace {

// The signature octets of the first SignerInfo of a ContentInfo(SignedData).
Result<ByteView> first_signature(ByteView cms) {
  // Fields are stepped over in their fixed ASN.1 order, so the reads cannot be rearranged. The
  // result is a view into `cms`, which must outlive it.
  der::Reader signed_data, signer_infos, signer_info;
  if (!open_signed_data(cms, &signed_data, Trailing::kRefused)) {
    return make_error("ci: not a ContentInfo of SignedData");
  }
  ByteView signature;
  if (!signed_data.skip(der::kInteger) ||
      !signed_data.skip(der::kSet) || !signed_data.skip(der::kSequence) ||
      !signed_data.skip_optional(der::context_constructed(0)) ||
      !signed_data.skip_optional(der::context_constructed(1)) ||
      !signed_data.read(der::kSet, &signer_infos) ||
      !signer_infos.read(der::kSequence, &signer_info) || !signer_info.skip(der::kInteger) ||
      !signer_info.read_any(nullptr, nullptr) ||  // sid
      !signer_info.skip(der::kSequence) ||        // digestAlgorithm
      !signer_info.skip_optional(der::context_constructed(0)) ||  // signedAttrs
      !signer_info.skip(der::kSequence) ||        // signatureAlgorithm
      !signer_info.read(der::kOctetString, &signature)) {
    return make_error("sd: no SignerInfo signature in the SignedData");
  }
  return signature;
}

}  // namespace

Result<Bytes> sign_cms(const CmsRequest& request) {
  OVLIX_TRY_ASSIGN(const Credentials credentials,
                   load_credentials(request.credentials, request.password));
  SignedDataInput input;
  input.data = {request.data};
  // Borrowed pointer: `credentials` is a local that lives until the call below has returned.
  input.credentials = &credentials;
  input.pades = request.pades;
  input.hash_algo = request.hash_algo;
  input.revocation_info = request.revocation_info;
  return sign_with_credentials(std::move(input), request.timestamp);
}

// `input` is taken by value, so the changes made between the two builds do not reach the caller.
Result<Bytes> sign_with_credentials(SignedDataInput input,
                                    const std::optional<TimestampSettings>& timestamp) {
  // An attribute left by the caller would otherwise end up in the first build.
  input.unsigned_attribute.reset();
  // The CMS is built twice with a timestamp: hash the data only once.
  if (timestamp && !input.data_digest) {
    input.data_digest = crypto::digest(crypto::digest_from_name(input.hash_algo), input.data);
  }
  crypto::KeySignature made;
  auto first = build_signed_data(input, &made);
  if (!first.ok() || !timestamp) return first;

  OVLIX_TRY_ASSIGN(const ByteView signature, first_signature(*first));
  // SHA-256 is used here whatever `hash_algo` says; that setting governs the data digest.
  const Bytes digest = crypto::digest(crypto::DigestKind::kSha256, signature);
  OVLIX_TRY_ASSIGN(Bytes token, timestamp_with_fallback(timestamp->url, timestamp->auth, digest, timestamp->fallback));
  // The token becomes an attribute value as it stands, so it has to be exactly one DER element.
  if (auto single = der::check_single_element(token); !single.ok()) {
    return with_prefix("token any", single.message());
  }
  input.unsigned_attribute = CmsAttribute{oid::kTimeStampToken, {std::move(token)}};
  // The token covers this signature: keep it (PSS and ECDSA would differ
  // if signed again; for RSA it is the same value either way).
  input.previous_signature = std::move(made);
  return build_signed_data(input);
}

}  // namespace ovlix
