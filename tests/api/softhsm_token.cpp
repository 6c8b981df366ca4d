/*
 * Builds a throwaway SoftHSM token by script, exposes it through SOFTHSM2_CONF, and composes the
 * JSON options that open it.
 */
#include "softhsm_token.h"

#include <cstdlib>
#include <fstream>

#include "test_support.h"

namespace ovlix::test {

SoftHsmToken::SoftHsmToken() : dir_(make_temp_dir()) {
  // Failures are recorded, not thrown, so a test must check failure() before using the token.
  if (!std::ifstream(kSoftHsmModule)) {
    failure_ = std::string("SoftHSM 2 is not installed (") + kSoftHsmModule + ")";
    return;
  }
  const auto made = run_command("bash " OVLIX_SOURCE_DIR "/tests/scripts/make_softhsm_token.sh " + pki_dir() +
                                " " + dir_);
  if (made.exit_code != 0) {
    failure_ = "cannot make the token: " + made.output;
    return;
  }
  setenv("SOFTHSM2_CONF", (dir_ + "/softhsm2.conf").c_str(), 1);
}

// Clears the variable without restoring an earlier value, so lifetimes of two tokens must not
// overlap.
SoftHsmToken::~SoftHsmToken() {
  unsetenv("SOFTHSM2_CONF");
  run_command("rm -rf " + dir_);
}

std::string token_options(const std::string& path, const std::string& extra) {
  // `path` and `extra` go in unescaped; `extra` needs no leading comma.
  return std::string(R"({"pkcs11_module":")") + kSoftHsmModule + R"(","pkcs11_uri":"pkcs11:token=Ovlix%20Token;)" +
         path + R"(","pin":")" + kTokenPin + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

}  // namespace ovlix::test
