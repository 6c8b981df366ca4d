// Loading a signer from its certificates alone.
#include <string>

#include <openssl/x509.h>

#include "cms/credentials.h"
#include "crypto/openssl_support.h"

namespace ovlix {
namespace {

// DER certificates one after another.
Result<std::vector<Bytes>> read_der_certificates(ByteView input) {
  std::vector<Bytes> certificates;
  while (!input.empty()) {
    // d2i_X509 moves p past the one certificate it read, so the distance from the start is that
    // certificate's length. With 900 bytes followed by 700, the second round starts at offset 900.
    // The parsed object only finds the boundary; the input bytes are what is kept.
    const unsigned char* p = input.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(input.size()));
    if (cert == nullptr) {
      // Counted from 1: after two good certificates, a bad remainder is reported as certificate 3,
      // and the two are dropped.
      const std::string what = "certificate " + std::to_string(certificates.size() + 1) + " is neither PEM nor DER";
      return make_error(crypto::take_openssl_error(what.c_str()));
    }
    X509_free(cert);
    const size_t length = static_cast<size_t>(p - input.data());
    certificates.emplace_back(input.data(), input.data() + length);
    input = input.subspan(length);
  }
  if (certificates.empty()) return make_error("no signer certificate given");
  return certificates;
}

}  // namespace

// A PEM marker anywhere selects the PEM reader. The result has only its certificates filled in,
// the first as the signer and the others as the chain, in input order.
Result<Credentials> load_certificates(ByteView input) {
  crypto::CryptoScope scope;
  const std::string_view text = as_text(input);
  std::vector<Bytes> certificates;
  if (text.find("-----BEGIN ") != std::string_view::npos) {
    OVLIX_TRY_ASSIGN(certificates, read_certificates(text));
    for (const Bytes& der : certificates) {
      if (!crypto::parse_x509(der)) return make_error("a PEM CERTIFICATE block is not a valid certificate");
    }
  } else {
    OVLIX_TRY_ASSIGN(certificates, read_der_certificates(input));
  }
  Credentials out;
  out.certificate = std::move(certificates.front());
  out.chain.assign(std::make_move_iterator(certificates.begin() + 1), std::make_move_iterator(certificates.end()));
  return out;
}

}  // namespace ovlix
