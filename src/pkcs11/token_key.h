// A private key on a PKCS#11 token as a signer's device key: logged in once
// when opened, then signing from any number of threads, each call on a
// session of its own taken from a pool (sessions are opened as concurrent
// calls need them and kept until the signer closes; the module does its own
// locking, so calls on different sessions run in parallel).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/signing_key.h"

namespace ovlix::pkcs11 {

struct TokenRequest {
  std::string module_path;
  std::string uri;  // "pkcs11:..."
  std::string pin;  // empty: from the URI (pin-value, pin-source), else none
  // The signer's certificate then its chain; when empty, the token's.
  std::vector<Bytes> certificates;

  TokenRequest() = default;
  TokenRequest(const TokenRequest&) = delete;
  TokenRequest& operator=(const TokenRequest&) = delete;
  ~TokenRequest();  // wipes the PIN
};

struct TokenCredentials {
  std::shared_ptr<const crypto::DeviceKey> key;
  Bytes certificate;
  std::vector<Bytes> chain;
};

// Loads the module, finds the token and the key, logs in and takes the
// certificates. Messages are those of Module::load, parse_pkcs11_uri,
// find_token, log_in, find_private_key and token_certificates, and "pkcs11:
// the certificate's key (...) is not the token key" when they differ.
Result<TokenCredentials> open_token_key(const TokenRequest& request);

}  // namespace ovlix::pkcs11
