#include "ops/sign_cms.h"

#include "cms/credentials.h"
#include "der/oids.h"
#include "crypto/openssl_support.h"
#include "der/der.h"
#include "tsa/timestamp_client.h"

namespace ovlix {

Result<Bytes> sign_cms(const CmsRequest& request) {
  OVLIX_TRY_ASSIGN(const Credentials credentials,
                   load_credentials(request.credentials, request.password));
  SignedDataInput input;
  input.data = {request.data};
  input.credentials = &credentials;
  input.pades = request.pades;
  input.hash_algo = request.hash_algo;
  input.revocation_info = request.revocation_info;
  return sign_with_credentials(std::move(input), request.timestamp);
}

Result<Bytes> sign_with_credentials(SignedDataInput input,
                                    const std::optional<TimestampSettings>& timestamp) {
  input.unsigned_attribute.reset();
  // The CMS is built twice with a timestamp: hash the data only once.
  if (timestamp && !input.data_digest) {
    input.data_digest = crypto::digest(crypto::digest_from_name(input.hash_algo), input.data);
  }
  crypto::KeySignature made;
  auto first = build_signed_data(input, &made);
  if (!first.ok() || !timestamp) return first;

  const Bytes digest = crypto::digest(crypto::DigestKind::kSha256, made.value);
  OVLIX_TRY_ASSIGN(Bytes token, timestamp_with_fallback(timestamp->url, timestamp->auth, digest, timestamp->fallback));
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
