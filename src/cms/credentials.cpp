// Format detection and the leaf selection shared by the PKCS#12 and PEM
// readers (pkcs12_reader.cpp, pem_reader.cpp).
#include "cms/credentials.h"

#include <algorithm>
#include <optional>

#include <openssl/x509.h>

#include "crypto/openssl_support.h"

namespace ovlix {
namespace {

// DER SubjectPublicKeyInfo of a certificate as the parser re-encodes it;
// nothing when the bytes are not a certificate.
std::optional<Bytes> certificate_key_info(const Bytes& der) {
  const crypto::X509Ptr cert = crypto::parse_x509(der);
  if (!cert) return std::nullopt;
  const X509_PUBKEY* key = X509_get_X509_PUBKEY(cert.get());
  const int len = i2d_X509_PUBKEY(key, nullptr);
  if (len <= 0) return std::nullopt;
  Bytes out(static_cast<size_t>(len));
  unsigned char* p = out.data();
  if (i2d_X509_PUBKEY(key, &p) != len) return std::nullopt;
  return out;
}

}  // namespace

Result<Credentials> load_credentials(ByteView input, std::string_view password) {
  if (find_bytes(input, "-----BEGIN ") != npos) return load_pem(input, password);
  return load_pkcs12(input, password);
}

bool select_leaf(const Bytes& public_key_info, std::vector<Bytes> certificates, Credentials& into) {
  const auto leaf = std::find_if(certificates.begin(), certificates.end(), [&](const Bytes& der) {
    return certificate_key_info(der) == public_key_info;
  });
  if (leaf == certificates.end()) return false;
  into.certificate = std::move(*leaf);
  certificates.erase(leaf);
  into.chain = std::move(certificates);
  return true;
}

}  // namespace ovlix
