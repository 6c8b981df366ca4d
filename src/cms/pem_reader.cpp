// The PEM path of credential loading: one key block ("PRIVATE KEY", else
// "RSA PRIVATE KEY", "EC PRIVATE KEY", "ENCRYPTED PRIVATE KEY") and every
// CERTIFICATE block, in any order, with any text around them. Encrypted
// keys (PKCS#8, or the traditional form with a Proc-Type header) open with
// the password.
#include <algorithm>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "base/base64.h"
#include "base/utf8.h"
#include "cms/credentials.h"
#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"
#include "crypto/signing_key.h"
#include "der/der.h"

namespace ovlix {
namespace {

constexpr std::string_view kNoKeyBlock =
    "no (unencrypted) PRIVATE KEY block in the PEM \xE2\x80\x94 decrypt an encrypted key first, "
    "or use a .pfx";
constexpr std::string_view kRsaEncryption = "1.2.840.113549.1.1.1";
constexpr size_t kLineWidth = 64;

std::string begin_marker(std::string_view label) {
  return "-----BEGIN " + std::string(label) + "-----";
}
std::string end_marker(std::string_view label) {
  return "-----END " + std::string(label) + "-----";
}

// The text from the first BEGIN marker of `label` through the first END
// marker after it; empty when there is no such block.
std::string_view find_block(std::string_view text, std::string_view label) {
  const size_t begin = text.find(begin_marker(label));
  if (begin == std::string_view::npos) return {};
  const std::string end = end_marker(label);
  const size_t end_at = text.find(end, begin);
  if (end_at == std::string_view::npos) return {};
  return text.substr(begin, end_at + end.size() - begin);
}

// Length of the line ending (CR LF, LF or CR) at `at`; 0 when there is none.
size_t line_end_length(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  return text[at] == '\n' ? 1 : 0;
}

// Appends the Base64 lines of a strict PEM body (everything between the
// BEGIN line and the END marker) to `base64`.
Result<void> join_lines(std::string_view body, std::string& base64) {
  if (body.empty()) return make_error("no Base64 data in the block");
  for (size_t line = 1; !body.empty(); ++line) {
    const size_t width = body.find_first_of("\r\n");
    if (width == std::string_view::npos) return make_error("no line break before the END line");
    const std::string_view text = body.substr(0, width);
    body.remove_prefix(width + line_end_length(body, width));
    if (text.find(':') != std::string_view::npos) {
      if (text.starts_with("Proc-Type:") && text.find("ENCRYPTED") != std::string_view::npos)
        return make_error("the key is encrypted (Proc-Type: 4,ENCRYPTED); decrypt it first");
      return make_error("PEM headers are not allowed");
    }
    const bool last = body.empty();
    if (text.empty() || text.size() > kLineWidth || (text.size() < kLineWidth && !last))
      return make_error("Base64 line " + std::to_string(line) + " is not 64 characters long");
    base64.append(text);
  }
  return {};
}

// Decodes a block found by find_block in the strict form of RFC 7468: a line
// break after the BEGIN marker, no headers, Base64 lines of 64 characters
// except the last one, and the END marker at the start of a line.
Result<SecretBytes> decode_strict_pem(std::string_view block, std::string_view label) {
  const size_t begin_size = begin_marker(label).size();
  std::string_view body =
      block.substr(begin_size, block.size() - begin_size - end_marker(label).size());
  const size_t first_break = line_end_length(body, 0);
  if (first_break == 0) return make_error("no line break after the BEGIN line");
  body.remove_prefix(first_break);

  std::string base64;  // key material: reserved once, wiped below
  base64.reserve(body.size());
  auto decoded = [&]() -> Result<Bytes> {
    OVLIX_TRY(join_lines(body, base64));
    auto bytes = base64_decode(base64);
    if (!bytes.ok()) return with_prefix("Base64", bytes.message());
    return bytes;
  }();
  wipe(base64.data(), base64.size());
  if (!decoded.ok()) return std::move(decoded).take_error();
  return SecretBytes(std::move(decoded).value());
}

// PKCS#8 PrivateKeyInfo { version 0, rsaEncryption with NULL, PKCS#1 key }.
// The key octets are copied in only after the builder is done, so that no
// copy of them is left in memory the builder released while growing.
SecretBytes wrap_pkcs1(ByteView pkcs1) {
  const Bytes placeholder(pkcs1.size(), 0);
  der::Builder builder;
  builder.add_sequence([&](der::Builder& info) {
    info.add_uint64(0);
    info.add_sequence([&](der::Builder& algorithm) {
      algorithm.add_oid(kRsaEncryption);
      algorithm.add_null();
    });
    info.add_octet_string(placeholder);
  });
  Bytes der = builder.take();
  std::copy(pkcs1.begin(), pkcs1.end(), der.end() - static_cast<std::ptrdiff_t>(pkcs1.size()));
  return SecretBytes(std::move(der));
}

// The key labels looked for, in this order.
constexpr std::string_view kKeyLabels[] = {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY",
                                           "ENCRYPTED PRIVATE KEY"};

// A traditional key block whose header says it is encrypted.
bool has_encryption_header(std::string_view block) {
  const size_t header = block.find("Proc-Type:");
  return header != std::string_view::npos && block.find("ENCRYPTED", header) != std::string_view::npos;
}

// An encrypted key block opened by OpenSSL's PEM reader with the password.
Result<crypto::EvpPkeyPtr> read_encrypted_block(std::string_view block, std::string_view password) {
  if (password.empty()) return make_error("the key is encrypted; give its password");
  crypto::BioPtr bio(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
  if (!bio) return make_error("out of memory");
  std::string secret(password);  // the callback wants a C string
  EVP_PKEY* key = PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, nullptr, secret.data(),
                                             crypto::library_context(), nullptr);
  wipe(secret.data(), secret.size());
  if (key == nullptr) return make_error(crypto::take_openssl_error("cannot decrypt the key"));
  crypto::EvpPkeyPtr owned(key);
  OVLIX_TRY(crypto::signing_key_kind(owned.get()));
  return owned;
}

// A traditional EC key (RFC 5915 ECPrivateKey).
Result<crypto::EvpPkeyPtr> read_ec_key(ByteView der) {
  const unsigned char* p = der.data();
  EVP_PKEY* key = d2i_PrivateKey_ex(EVP_PKEY_EC, nullptr, &p, static_cast<long>(der.size()),
                                    crypto::library_context(), nullptr);
  if (key == nullptr) return make_error(crypto::take_openssl_error("not an EC private key"));
  crypto::EvpPkeyPtr owned(key);
  OVLIX_TRY(crypto::signing_key_kind(owned.get()));
  return owned;
}

// The key of the key block; "RSA PRIVATE KEY" bodies are PKCS#1, "EC
// PRIVATE KEY" bodies RFC 5915, "PRIVATE KEY" PKCS#8.
Result<crypto::EvpPkeyPtr> read_key_block(std::string_view block, std::string_view label,
                                          std::string_view password) {
  if (label == "ENCRYPTED PRIVATE KEY" || has_encryption_header(block)) {
    return read_encrypted_block(block, password);
  }
  OVLIX_TRY_ASSIGN(const SecretBytes body, decode_strict_pem(block, label));
  OVLIX_TRY(der::check_single_element(body.view()));
  if (label == "RSA PRIVATE KEY") return crypto::rsa_key_from_pkcs8(wrap_pkcs1(body.view()).view());
  if (label == "EC PRIVATE KEY") return read_ec_key(body.view());
  return crypto::private_key_from_pkcs8(body.view());
}

// A fresh PKCS#8 encoding of the key; an RSA key around its PKCS#1 form.
Result<SecretBytes> encode_pkcs8(EVP_PKEY* key) {
  if (!EVP_PKEY_is_a(key, "RSA")) return crypto::encode_private_key_pkcs8(key);
  unsigned char* pkcs1 = nullptr;
  const int length = i2d_PrivateKey(key, &pkcs1);
  if (length <= 0) return make_error(crypto::take_openssl_error("cannot encode the RSA key"));
  SecretBytes pkcs8 = wrap_pkcs1(ByteView(pkcs1, static_cast<size_t>(length)));
  OPENSSL_clear_free(pkcs1, static_cast<size_t>(length));
  return pkcs8;
}

}  // namespace

Result<std::vector<Bytes>> read_certificates(std::string_view text) {
  const std::string begin = begin_marker("CERTIFICATE");
  const std::string end = end_marker("CERTIFICATE");
  std::vector<Bytes> certificates;
  for (size_t at = text.find(begin); at != std::string_view::npos; at = text.find(begin, at)) {
    const size_t body = at + begin.size();
    const size_t body_end = text.find(end, body);
    if (body_end == std::string_view::npos) return make_error("unterminated PEM CERTIFICATE");
    auto der = base64_decode(strip_unicode_space(text.substr(body, body_end - body)));
    if (!der.ok()) return with_prefix("cert base64", der.message());
    certificates.push_back(std::move(der).value());
    at = body_end + end.size();
  }
  if (certificates.empty()) return make_error("no CERTIFICATE block in the PEM");
  return certificates;
}

Result<Credentials> load_pem(ByteView input, std::string_view password) {
  crypto::CryptoScope scope;
  if (const auto fault = utf8_fault(input)) return with_prefix("pem utf8", *fault);
  const std::string_view text = as_text(input);

  std::string_view label;
  std::string_view block;
  for (const std::string_view candidate : kKeyLabels) {
    block = find_block(text, candidate);
    label = candidate;
    if (!block.empty()) break;
  }
  if (block.empty()) return make_error(std::string(kNoKeyBlock));

  auto key = read_key_block(block, label, password);
  if (!key.ok()) return with_prefix("PEM key", key.message());
  auto private_key = encode_pkcs8(key->get());
  if (!private_key.ok()) return with_prefix("pkcs8", private_key.message());
  auto key_info = crypto::public_key_info(key->get());
  if (!key_info.ok()) return with_prefix("spki", key_info.message());

  OVLIX_TRY_ASSIGN(std::vector<Bytes> certificates, read_certificates(text));
  Credentials credentials;
  if (!select_leaf(*key_info, std::move(certificates), credentials))
    return make_error("no leaf certificate matching the private key in the PEM");
  credentials.private_key = std::move(*private_key);
  return credentials;
}

}  // namespace ovlix
