// Keys and certificates for tests that sign as an outside party, made once
// per test program: the test PKI's RSA signer, its P-256 signer taken out of
// its PKCS#12 file, and Ed25519 and Ed448 signers issued by the test
// intermediate; `openssl pkeyutl` signs with them. Header-only, for the unit
// tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <openssl/bn.h>
#include <openssl/ec.h>

#include "base/bytes.h"
#include "test_support.h"

namespace ovlix::test {

class Signers {
 public:
  static const Signers& get() {
    static const Signers signers;
    return signers;
  }
  std::string dir;

 private:
  Signers() : dir(make_temp_dir()) {
    const std::string pki = pki_dir();
    run_command("cat " + pki + "/leaf.pem " + pki + "/inter.pem >" + dir + "/rsa.pem && cp " + pki + "/leaf.key " +
                dir + "/rsa.key");
    run_command("openssl pkcs12 -in " + pki + "/leaf-p256.p12 -passin pass:test-pass -nocerts -nodes -out " + dir +
                "/p256.key && openssl pkcs12 -in " + pki + "/leaf-p256.p12 -passin pass:test-pass -nokeys -out " +
                dir + "/p256.pem");
    write_file(dir + "/ext.cnf", as_bytes("basicConstraints=CA:FALSE\n"
                                          "keyUsage=critical,digitalSignature,nonRepudiation\n"));
    for (const char* type : {"ed25519", "ed448"}) {
      const std::string base = dir + "/" + type;
      const auto made = run_command(
          "openssl genpkey -algorithm " + std::string(type) + " -out " + base + ".key && openssl req -new -key " +
          base + ".key -subj '/CN=Ovlix Test " + type + " Signer/O=Ovlix Tests' -out " + base +
          ".csr && openssl x509 -req -in " + base + ".csr -CA " + pki + "/inter.pem -CAkey " + pki +
          "/inter.key -set_serial 0x" + (std::string(type) == "ed25519" ? "2551" : "4480") +
          " -days 30 -extfile " + dir + "/ext.cnf -out " + base + ".leaf.pem && cat " + base + ".leaf.pem " + pki +
          "/inter.pem >" + base + ".pem");
      EXPECT_EQ(made.exit_code, 0) << made.output;
    }
  }
};

inline std::string signer_file(const std::string& name) { return Signers::get().dir + "/" + name; }

// The value `openssl pkeyutl` makes over `to_sign` with `key`.
inline Bytes pkeyutl_sign(const std::string& key, const Bytes& to_sign, const std::string& arguments) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/tbs.bin", to_sign);
  const auto signed_value = run_command("openssl pkeyutl -sign -inkey " + signer_file(key) + " -in " + dir +
                                        "/tbs.bin -out " + dir + "/sig.bin " + arguments);
  EXPECT_EQ(signed_value.exit_code, 0) << signed_value.output;
  Bytes value = read_file(dir + "/sig.bin");
  run_command("rm -rf " + dir);
  return value;
}

// An ECDSA-Sig-Value as raw r||s, as PKCS#11 and key services give it.
inline Bytes raw_ecdsa(const Bytes& der, size_t half) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  EXPECT_NE(sig, nullptr);
  Bytes raw(2 * half);
  if (sig != nullptr) {
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), static_cast<int>(half));
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + half, static_cast<int>(half));
  }
  ECDSA_SIG_free(sig);
  return raw;
}

}  // namespace ovlix::test
