// Helpers shared by the revocation and signer-check tests: a network that
// answers from tables of bytes and records what was asked, an OCSP
// responder run by the openssl command, and certificates made on the spot
// with chosen Names, extensions and validity.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "cms/certificate.h"
#include "der/der.h"
#include "revocation/network_access.h"
#include "test_support.h"

namespace ovlix::test {

// One request seen by ServedNetwork.
struct SeenRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  Bytes body;
  bool operator==(const SeenRequest&) const = default;
};

// Answers GETs from a table of URL -> body (absent URLs fail as curl does)
// and OCSP POSTs through `ocsp_responder`; records every request in order.
class ServedNetwork {
 public:
  std::map<std::string, Bytes> bodies;
  std::function<std::optional<Bytes>(ByteView request)> ocsp_responder;
  std::vector<SeenRequest> seen;

  NetworkAccess access() {
    return NetworkAccess{
        [this](const std::string& url) -> Result<Bytes> {
          seen.push_back({"GET", url, {}});
          const auto found = bodies.find(url);
          if (found == bodies.end()) return make_error("curl GET failed for " + url);
          return found->second;
        },
        [this](const std::string& url, ByteView request) -> Result<Bytes> {
          seen.push_back({"POST", url, to_bytes(request)});
          std::optional<Bytes> answer;
          if (ocsp_responder) answer = ocsp_responder(request);
          if (!answer) return make_error("curl POST failed for " + url);
          return *answer;
        }};
  }

  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const SeenRequest& r : seen) out.push_back(r.method + " " + r.url);
    return out;
  }
};

inline std::string url_base() {
  const Bytes text = read_pki("url-base.txt");
  std::string base(as_text(text));
  while (!base.empty() && (base.back() == '\n' || base.back() == '\r')) base.pop_back();
  return base;
}

// The answer of `openssl ocsp` acting as the intermediate's responder (the
// responder certificate ocsp.pem, the database of the test PKI) to
// `request`; `options` go on its command line (-resp_no_certs, -rother).
inline std::optional<Bytes> openssl_ocsp_response(ByteView request, const std::string& options = "") {
  const std::string dir = make_temp_dir();
  write_file(dir + "/req.der", request);
  const CommandResult run = run_command(
      "openssl ocsp -index " + pki_path("ocsp-index.txt") + " -CA " + pki_path("inter.pem") +
      " -rsigner " + pki_path("ocsp.pem") + " -rkey " + pki_path("ocsp.key") + " " + options +
      " -reqin " + dir + "/req.der -respout " + dir + "/resp.der");
  std::optional<Bytes> response;
  if (run.exit_code == 0) response = read_file(dir + "/resp.der");
  run_command("rm -rf " + dir);
  EXPECT_TRUE(response.has_value()) << run.output;
  return response;
}

// A DER element written independently of der::Builder, for expected values.
inline Bytes tlv(uint8_t tag, ByteView contents) {
  Bytes out{tag};
  const size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    Bytes octets;
    for (size_t v = n; v != 0; v >>= 8) octets.insert(octets.begin(), static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(0x80 | octets.size()));
    out.insert(out.end(), octets.begin(), octets.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The content octets of a certificate's serialNumber.
inline Bytes serial_contents(ByteView certificate) {
  const auto fields = certificate_fields(certificate);
  EXPECT_TRUE(fields.has_value());
  if (!fields) return {};
  der::Reader r(fields->serial);
  ByteView contents;
  EXPECT_TRUE(r.read(der::kInteger, &contents));
  return to_bytes(contents);
}

// A certificate made here and signed with the key of leaf.pem.
struct CertificateRecipe {
  std::string subject;  // commonName of the subject
  std::string issuer;   // commonName of the issuer; the subject's when empty
  std::vector<std::pair<std::string, Bytes>> extensions;  // OID, DER value
  int64_t not_before = 0;
  int64_t not_after = 4102444800;  // 2100-01-01
  long serial = 1;
};

inline Bytes make_certificate(const CertificateRecipe& recipe) {
  static EVP_PKEY* const key = [] {
    const std::string path = pki_path("leaf.key");
    FILE* file = std::fopen(path.c_str(), "r");
    EVP_PKEY* k = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    return k;
  }();
  EXPECT_NE(key, nullptr);
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), recipe.serial);
  auto name = [](const std::string& cn) {
    X509_NAME* n = X509_NAME_new();
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(n, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Ovlix Tests"),
                               -1, -1, 0);
    return n;
  };
  X509_NAME* subject = name(recipe.subject);
  X509_NAME* issuer = name(recipe.issuer.empty() ? recipe.subject : recipe.issuer);
  X509_set_subject_name(x, subject);
  X509_set_issuer_name(x, issuer);
  X509_NAME_free(subject);
  X509_NAME_free(issuer);
  ASN1_TIME_set(X509_getm_notBefore(x), static_cast<time_t>(recipe.not_before));
  ASN1_TIME_set(X509_getm_notAfter(x), static_cast<time_t>(recipe.not_after));
  X509_set_pubkey(x, key);
  for (const auto& [oid, value] : recipe.extensions) {
    ASN1_OBJECT* object = OBJ_txt2obj(oid.c_str(), 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, value.data(), static_cast<int>(value.size()));
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, data);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(object);
  }
  EXPECT_GT(X509_sign(x, key, EVP_sha256()), 0);
  unsigned char* out = nullptr;
  const int len = i2d_X509(x, &out);
  Bytes der(out, out + (len > 0 ? len : 0));
  OPENSSL_free(out);
  X509_free(x);
  return der;
}

// Extension values, built with der::Builder.
inline void add_uri(der::Builder& b, const std::string& uri) {
  b.add_primitive(der::context_primitive(6), as_bytes(uri));
}

// An Authority Information Access value: (method OID, URI) pairs.
inline Bytes authority_info_access(const std::vector<std::pair<std::string, std::string>>& entries) {
  der::Builder b;
  b.add_sequence([&](der::Builder& list) {
    for (const auto& entry : entries) {
      list.add_sequence([&](der::Builder& d) {
        d.add_oid(entry.first);
        add_uri(d, entry.second);
      });
    }
  });
  return b.take();
}

// The files of the test PKI that the revocation tests read, loaded once.
struct RevocationPki {
  Bytes leaf = read_pki("leaf.der");
  Bytes inter = read_pki("inter.der");
  Bytes root = read_pki("root.der");
  Bytes leaf_urls = read_pki("leaf-urls.der");
  Bytes leaf_revoked = read_pki("leaf-revoked.der");
  Bytes leaf_expired = read_pki("leaf-expired.der");
  Bytes leaf_future = read_pki("leaf-future.der");
  Bytes ocsp = read_pki("ocsp.der");
  Bytes crl_fresh = read_pki("crl-fresh.der");
  Bytes crl_fresh_pem = read_pki("crl-fresh.pem");
  Bytes crl_stale = read_pki("crl-stale.der");
  Bytes crl_revoked = read_pki("crl-revoked.der");
  Bytes crl_revoked_stale = read_pki("crl-revoked-stale.der");
  // The forgeries: the intermediate's Name with another key, a signer it
  // issued, and a CRL it signed listing leaf_revoked.
  Bytes forged_inter = read_pki("forged-inter.der");
  Bytes leaf_forged = read_pki("leaf-forged.der");
  Bytes crl_forged = read_pki("crl-forged.der");
  std::string base = url_base();
};

inline const RevocationPki& pki() {
  static const RevocationPki instance;
  return instance;
}

inline constexpr char kAiaOid[] = "1.3.6.1.5.5.7.1.1";
inline constexpr char kCrlDpOid[] = "2.5.29.31";
inline constexpr char kOcspMethod[] = "1.3.6.1.5.5.7.48.1";
inline constexpr char kCaIssuersMethod[] = "1.3.6.1.5.5.7.48.2";

}  // namespace ovlix::test
