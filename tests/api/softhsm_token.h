// A SoftHSM 2 token of its own for a test (tests/scripts/make_softhsm_token.sh
// lists what it holds), in a temporary folder that SOFTHSM2_CONF points at
// while it lives.
#pragma once

#include <string>

namespace ovlix::test {

inline constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kTokenPin = "1234";

class SoftHsmToken {
 public:
  SoftHsmToken();
  ~SoftHsmToken();
  SoftHsmToken(const SoftHsmToken&) = delete;
  SoftHsmToken& operator=(const SoftHsmToken&) = delete;

  // Empty when the token was made; else why not (SoftHSM missing...).
  const std::string& failure() const { return failure_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string failure_;
};

// ovlix_signer_open_pkcs11's options for the test token: the module, the
// URI "pkcs11:token=Ovlix%20Token;" + `path`, the PIN and `extra` members.
std::string token_options(const std::string& path, const std::string& extra = "");

}  // namespace ovlix::test
