// Loading the signer's credentials: a PKCS#12 file or PEM text with a key
// (RSA, RSA-PSS or EC on P-256/384/521; in PEM possibly encrypted) and
// certificates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/signing_key.h"

namespace ovlix {

struct Credentials {
  SecretBytes private_key;   // DER PKCS#8 PrivateKeyInfo
  Bytes certificate;         // the signer certificate, DER as found in the input
  std::vector<Bytes> chain;  // every other certificate, in input order
  // The private key decoded once, for credentials that sign many times (a
  // signer handle's); empty otherwise, and each signature decodes
  // `private_key`. Freeing it clears the key's numbers.
  std::shared_ptr<EVP_PKEY> signing_key;
  // A key held by a device (a PKCS#11 token); when set, it makes every
  // signature and `private_key` and `signing_key` stay empty.
  std::shared_ptr<const crypto::DeviceKey> device_key;
};

// The decoded bodies of every CERTIFICATE block of PEM text, in text order.
// Messages: "unterminated PEM CERTIFICATE", "cert base64: ...", "no
// CERTIFICATE block in the PEM".
Result<std::vector<Bytes>> read_certificates(std::string_view text);

// Reads PEM when the input holds "-----BEGIN " anywhere (and is at least 11
// bytes long), PKCS#12 otherwise. `password` opens the PKCS#12 file or an
// encrypted PEM key. Pure:
// the same input always gives the same record or the same message.
Result<Credentials> load_credentials(ByteView input, std::string_view password);

// The two paths, exposed for tests.
Result<Credentials> load_pkcs12(ByteView input, std::string_view password);
Result<Credentials> load_pem(ByteView input, std::string_view password = {});

// A signer known by its certificates alone (its key is held elsewhere):
// PEM text with one or more certificates, or DER certificates one after
// another; the first is the signer's, the others its chain. No private key.
Result<Credentials> load_certificates(ByteView input);

// Leaf selection shared by both paths: the first certificate whose
// SubjectPublicKeyInfo DER equals `public_key_info` becomes the signer
// certificate; every other one stays in the chain in order. Returns false
// when none matches.
bool select_leaf(const Bytes& public_key_info, std::vector<Bytes> certificates,
                 Credentials& into);

}  // namespace ovlix
