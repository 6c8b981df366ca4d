/*
 * Walks a certificate list once for OCSP answers and once for CRLs, then packs the bodies it got
 * into one DER structure. A failed lookup or request just leaves its item out, so the result may
 * cover fewer certificates than the list holds. Bodies go from the network to the builder as raw
 * bytes. The packing step does no fetching and can be called alone with bodies obtained elsewhere.
 */
#include "revocation/collect.h"

#include "der/der.h"
#include "revocation/certificates.h"
#include "revocation/ocsp.h"
#include "revocation/service_locations.h"

namespace ovlix {

std::vector<Bytes> collect_ocsp_responses(const std::vector<Bytes>& certificates,
                                          const NetworkAccess& network) {
  std::vector<Bytes> responses;
  for (const Bytes& certificate : certificates) {
    const auto issuer = find_issuer(certificate, certificates);
    // The CertID in a request needs the issuer's name and key, so without an issuer nothing can be
    // asked. A certificate found as its own issuer, such as a root, is passed over too.
    if (!issuer || *issuer == certificate) continue;
    if (auto response = fetch_ocsp(certificate, *issuer, network)) {
      responses.push_back(std::move(*response));
    }
  }
  return responses;
}

std::vector<Bytes> collect_crls(const std::vector<Bytes>& certificates, const NetworkAccess& network) {
  std::vector<Bytes> crls;
  for (const Bytes& certificate : certificates) {
    // Bodies are not compared, so two certificates that name the same CRL put it in the list
    // twice.
    for (const std::string& url : crl_urls(certificate)) {
      auto body = network.get(url);
      if (body.ok()) crls.push_back(std::move(body).value());
    }
  }
  return crls;
}

std::optional<Bytes> revocation_archival_der(const std::vector<Bytes>& crls,
                                             const std::vector<Bytes>& ocsp_responses) {
  if (crls.empty() && ocsp_responses.empty()) return std::nullopt;
  auto explicit_list = [](der::Builder& b, unsigned tag_number, const std::vector<Bytes>& bodies) {
    // An empty list drops its field whole, tag included: with no CRLs and two responses, the outer
    // SEQUENCE holds just [1].
    if (bodies.empty()) return;
    b.add(der::context_constructed(tag_number), [&](der::Builder& tagged) {
      tagged.add_sequence([&](der::Builder& list) {
        for (const Bytes& body : bodies) list.add_raw(body);
      });
    });
  };
  der::Builder builder;
  builder.add_sequence([&](der::Builder& info) {
    explicit_list(info, 0, crls);
    explicit_list(info, 1, ocsp_responses);
  });
  return builder.take();
}

std::optional<Bytes> build_revocation_archival(const std::vector<Bytes>& certificates,
                                               const NetworkAccess& network) {
  const std::vector<Bytes> responses = collect_ocsp_responses(certificates, network);
  const std::vector<Bytes> crls = collect_crls(certificates, network);
  return revocation_archival_der(crls, responses);
}

}  // namespace ovlix
