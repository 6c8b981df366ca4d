#include "ltv/store_crls.h"

#include <optional>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"
#include "revocation/crl.h"

namespace ovlix {
namespace {

bool is_der_crl(ByteView body) { return crl_listing(body, {}) != CrlListing::kUndecodable; }

// The DER of the first "X509 CRL" PEM block, when there is one.
std::optional<Bytes> pem_crl_der(ByteView body) {
  crypto::BioPtr bio(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
  if (!bio) return std::nullopt;
  unsigned char* data = nullptr;
  long length = 0;
  const int read = PEM_bytes_read_bio(&data, &length, nullptr, PEM_STRING_X509_CRL, bio.get(), nullptr, nullptr);
  if (read != 1) {
    crypto::take_openssl_error("");  // leave no error queued for later calls
    return std::nullopt;
  }
  Bytes der(data, data + length);
  OPENSSL_free(data);
  return der;
}

}  // namespace

std::vector<Bytes> crls_for_store(const std::vector<Bytes>& bodies) {
  std::vector<Bytes> out;
  for (const Bytes& body : bodies) {
    if (is_der_crl(body)) {
      out.push_back(body);
    } else if (std::optional<Bytes> der = pem_crl_der(body); der && is_der_crl(*der)) {
      out.push_back(std::move(*der));
    }
  }
  return out;
}

}  // namespace ovlix
