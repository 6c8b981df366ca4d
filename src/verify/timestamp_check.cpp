/*
 * Opens a timestamp token, checks that it covers the given bytes and that its CMS signature
 * verifies, then builds the signer's chain through check_chain_fetching. A token that cannot be
 * opened ends the check at once; otherwise a wrong imprint does not stop the later steps, and the
 * result carries separate flags plus one problem text.
 */
#include "verify/timestamp_check.h"

#include <openssl/err.h>

#include "cms/parsed_cms.h"
#include "crypto/openssl_support.h"

namespace ovlix::verify {

TimestampCheck check_timestamp(ByteView token, const ByteParts& stamped, const TrustRoots& roots,
                               STACK_OF(X509)* extra, int64_t moment, IssuerDownloads* downloads) {
  crypto::CryptoScope scope;
  TimestampCheck out;
  Result<TimestampToken> opened = TimestampToken::open(token);
  if (!opened.ok()) {
    out.problem = "not a timestamp token";
    ERR_clear_error();
    return out;
  }
  const TimestampToken& stamp = *opened;
  CMS_ContentInfo* cms = stamp.cms().get();
  out.time = time_seconds(stamp.gen_time());
  out.imprint_matches = stamp.stamps(stamped);
  ERR_clear_error();

  out.signature_valid =
      CMS_verify(cms, extra, nullptr, nullptr, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
  // Read straight after CMS_verify, before further OpenSSL calls can change the error queue.
  const std::string signature_reason = openssl_reason("bad signature");
  X509* authority = nullptr;
  if (out.signature_valid) {
    STACK_OF(X509)* signers = CMS_get0_signers(cms);
    if (signers != nullptr && sk_X509_num(signers) == 1) authority = sk_X509_value(signers, 0);
    // Only the stack is freed: CMS_get0_signers lends its certificates, so `authority` lives as
    // long as `opened`.
    sk_X509_free(signers);
  }
  if (authority != nullptr) {
    out.authority = name_text(X509_get_subject_name(authority));
    X509StackPtr untrusted = copy_stack(extra);
    X509StackPtr own = stamp.cms().certificates();
    for (int i = 0; i < sk_X509_num(own.get()); ++i) {
      X509* cert = sk_X509_value(own.get(), i);
      X509_up_ref(cert);
      sk_X509_push(untrusted.get(), cert);
    }
    ChainCheck chain =
        check_chain_fetching(roots, authority, untrusted.get(), moment, ChainPurpose::kTimestamping, downloads);
    out.trusted = chain.trusted;
    out.chain = std::move(chain.chain);
    out.fetched = std::move(chain.fetched);
    if (!chain.trusted) out.problem = "the timestamp authority is not trusted: " + chain.error;
  }
  // Later assignments win: a token with a wrong imprint and an untrusted authority reports only
  // the imprint.
  if (!out.signature_valid) out.problem = "the timestamp token's signature does not verify: " + signature_reason;
  if (!out.imprint_matches) out.problem = "the timestamp does not match the stamped bytes";
  ERR_clear_error();
  return out;
}

}  // namespace ovlix::verify
