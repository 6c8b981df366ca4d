/*
 * Parses trust anchors once into DER and builds an OpenSSL store from them for a verification.
 * check_chain runs X509_verify_cert against such a store and copies out the verdict and whatever
 * chain was built. check_chain_fetching wraps it, using the error code and the last certificate of
 * that chain to decide which issuer to download before trying again.
 */
#include "verify/trust_chain.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "crypto/openssl_support.h"
#include "revocation/chain.h"
#include "verify/issuer_download.h"

namespace ovlix::verify {

Result<TrustRoots> TrustRoots::from_pems(const std::vector<std::string>& pems) {
  crypto::CryptoScope scope;
  TrustRoots roots;
  for (size_t i = 0; i < pems.size(); ++i) {
    BioPtr bio = read_only_bio(as_bytes(pems[i]));
    size_t found = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      X509Handle owned(cert);
      roots.roots_.push_back(certificate_der(cert));
      ++found;
    }
    // The read loop ends with an OpenSSL error even at a normal end of text, so the queue is
    // cleared and `found` decides: a text without a single certificate fails the whole load.
    ERR_clear_error();
    if (found == 0) return make_error("trust: no certificate in PEM text " + std::to_string(i + 1));
  }
  return roots;
}

StorePtr TrustRoots::make_store() const {
  StorePtr store(X509_STORE_new());
  if (roots_.empty()) {
    X509_STORE_set_default_paths(store.get());
  } else {
    for (const Bytes& der : roots_) {
      X509Handle cert = parse_certificate(der);
      if (cert) X509_STORE_add_cert(store.get(), cert.get());
    }
  }
  ERR_clear_error();
  return store;
}

ChainCheck check_chain(const TrustRoots& roots, X509* leaf, STACK_OF(X509)* untrusted, int64_t moment,
                       ChainPurpose purpose) {
  crypto::CryptoScope scope;
  ChainCheck out;
  StorePtr store = roots.make_store();
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted) != 1) {
    out.error = openssl_reason("could not start chain building");
    return out;
  }
  // Validity periods are compared with `moment`, not the clock.
  X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(moment));
  // Key usage of signers is not judged here; timestamp and OCSP certificates
  // must carry their extended key usage.
  if (purpose == ChainPurpose::kTimestamping) X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_TIMESTAMP_SIGN);
  if (purpose == ChainPurpose::kOcspSigning) X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_OCSP_HELPER);
  out.trusted = X509_verify_cert(ctx.get()) == 1;
  if (!out.trusted) {
    out.error_code = X509_STORE_CTX_get_error(ctx.get());
    out.error = X509_verify_cert_error_string(out.error_code);
  }
  if (STACK_OF(X509)* chain = X509_STORE_CTX_get1_chain(ctx.get())) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* cert = sk_X509_value(chain, i);
      // The chain vector takes its own reference, since pop_free below drops the ones get1_chain
      // handed over.
      X509_up_ref(cert);
      out.chain.emplace_back(cert);
    }
    sk_X509_pop_free(chain, X509_free);
  } else {
    X509_up_ref(leaf);
    out.chain.emplace_back(leaf);
  }
  ERR_clear_error();
  return out;
}

ChainCheck check_chain_fetching(const TrustRoots& roots, X509* leaf, STACK_OF(X509)* untrusted, int64_t moment,
                                ChainPurpose purpose, IssuerDownloads* downloads) {
  ChainCheck out = check_chain(roots, leaf, untrusted, moment, purpose);
  if (downloads == nullptr) return out;
  X509StackPtr known = copy_stack(untrusted);
  for (int round = 0; round < kMaxChainCertificates; ++round) {
    const bool issuer_missing = out.error_code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
                                out.error_code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
    // Only a missing issuer is worth a download. For a leaf whose issuer A and A's issuer B are
    // both missing, round 0 fetches A and round 1 fetches B.
    if (out.trusted || !issuer_missing || out.chain.empty()) break;
    X509Handle issuer = downloads->fetch_issuer(out.chain.back().get());
    if (!issuer) {
      out.fetch_problem = downloads->last_problem();
      break;
    }
    sk_X509_push(known.get(), issuer.release());
    out = check_chain(roots, leaf, known.get(), moment, purpose);
  }
  // Taken from the final chain, so a downloaded certificate that the chain does not use is not
  // reported.
  for (const X509Handle& cert : out.chain) {
    if (downloads->was_fetched(cert.get())) out.fetched.push_back(name_text(X509_get_subject_name(cert.get())));
  }
  return out;
}

}  // namespace ovlix::verify
