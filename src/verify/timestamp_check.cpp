#include "verify/timestamp_check.h"

#include <openssl/err.h>

#include "crypto/openssl_support.h"
#include "verify/cms_signature.h"

namespace ovlix::verify {
namespace {

bool imprint_matches(PKCS7* token, const ByteParts& stamped) {
  Bytes joined;
  for (ByteView part : stamped) joined.insert(joined.end(), part.begin(), part.end());
  BIO* data = BIO_new(BIO_s_mem());
  BIO_write(data, joined.data(), static_cast<int>(joined.size()));
  TsVerifyCtxPtr ctx(TS_VERIFY_CTX_new());
  TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_DATA);
  TS_VERIFY_CTX_set_data(ctx.get(), data);  // owned by the context from here
  return TS_RESP_verify_token(ctx.get(), token) == 1;
}

}  // namespace

TimestampCheck check_timestamp(ByteView token, const ByteParts& stamped, const TrustRoots& roots,
                               STACK_OF(X509)* extra, int64_t moment, IssuerDownloads* downloads) {
  crypto::CryptoScope scope;
  TimestampCheck out;
  const ByteView value = der_value(token);
  const unsigned char* p = value.data();
  Pkcs7Ptr pkcs7(d2i_PKCS7(nullptr, &p, static_cast<long>(value.size())));
  TstInfoPtr info(pkcs7 ? PKCS7_to_TS_TST_INFO(pkcs7.get()) : nullptr);
  if (!info) {
    out.problem = "not a timestamp token";
    ERR_clear_error();
    return out;
  }
  out.time = time_seconds(TS_TST_INFO_get_time(info.get()));
  out.imprint_matches = imprint_matches(pkcs7.get(), stamped);
  ERR_clear_error();

  p = value.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(value.size())));
  out.signature_valid =
      cms && CMS_verify(cms.get(), extra, nullptr, nullptr, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
  const std::string signature_reason = openssl_reason("bad signature");
  X509* authority = nullptr;
  if (out.signature_valid) {
    STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
    if (signers != nullptr && sk_X509_num(signers) == 1) authority = sk_X509_value(signers, 0);
    sk_X509_free(signers);
  }
  if (authority != nullptr) {
    out.authority = name_text(X509_get_subject_name(authority));
    X509StackPtr untrusted = copy_stack(extra);
    X509StackPtr own(CMS_get1_certs(cms.get()));
    for (int i = 0; own && i < sk_X509_num(own.get()); ++i) {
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
  if (!out.signature_valid) out.problem = "the timestamp token's signature does not verify: " + signature_reason;
  if (!out.imprint_matches) out.problem = "the timestamp does not match the stamped bytes";
  ERR_clear_error();
  return out;
}

}  // namespace ovlix::verify
