// The objects a signer takes from a token: the private key the URI names and
// the certificates that go with it.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "pkcs11/pkcs11_module.h"
#include "pkcs11/pkcs11_uri.h"

namespace ovlix::pkcs11 {

struct TokenPrivateKey {
  CK_OBJECT_HANDLE handle = 0;
  CK_KEY_TYPE type = 0;
  Bytes id;       // CKA_ID
  Bytes modulus;  // CKA_MODULUS of an RSA key
};

// The only private key matching the URI's object, id and type. Messages:
// "pkcs11 key not found: ... private keys on the token: "L" (id %01), ...",
// "pkcs11 key: N private keys match ...".
Result<TokenPrivateKey> find_private_key(const Module& module, CK_SESSION_HANDLE session, const Pkcs11Uri& uri,
                                         const std::string& token_label);

// The X.509 certificate with the key's CKA_ID (DER) first, then the token's
// other certificates that issue it, up the chain. Message: "pkcs11
// certificate not found: ...", listing the token's certificates.
Result<std::vector<Bytes>> token_certificates(const Module& module, CK_SESSION_HANDLE session,
                                              const TokenPrivateKey& key, const std::string& token_label);

}  // namespace ovlix::pkcs11
