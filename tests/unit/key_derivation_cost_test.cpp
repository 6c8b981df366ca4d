// The key derivation work a PKCS#12 file may ask for: the rounds read from
// each scheme's parameters, and files whose counts pass the budget refused
// before any hashing.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "cms/credentials.h"
#include "cms/key_derivation_cost.h"
#include "der/der.h"
#include "test_support.h"

namespace ovlix {
namespace {

struct AlgorFree { void operator()(X509_ALGOR* a) const { X509_ALGOR_free(a); } };
using Algor = std::unique_ptr<X509_ALGOR, AlgorFree>;

TEST(KeyDerivationCost, RoundsOfEveryScheme) {
  unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const Algor pkcs12_pbe(PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048, salt, 8));
  EXPECT_EQ(key_derivation_rounds(pkcs12_pbe.get()), 2048u);
  const Algor pbkdf2(PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 2000000000, salt, 8, nullptr, NID_hmacWithSHA256));
  EXPECT_EQ(key_derivation_rounds(pbkdf2.get()), 2000000000u);
  ASSERT_NE(pkcs12_pbe, nullptr);
  const Algor scrypt(PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), salt, 8, nullptr, 1 << 14, 8, 16));
  EXPECT_EQ(key_derivation_rounds(scrypt.get()), uint64_t{1 << 14} * 8 * 16);
  EXPECT_EQ(key_derivation_rounds(nullptr), 0u);
}

// The PFX of the test signer with its MAC iteration count replaced.
Bytes with_mac_iterations(const Bytes& pfx, uint64_t iterations) {
  der::Reader outer(pfx), body, mac_data;
  ByteView version, auth_safe, digest_info, salt;
  EXPECT_TRUE(outer.read(der::kSequence, &body));
  EXPECT_TRUE(body.read_element(der::kInteger, &version));
  EXPECT_TRUE(body.read_element(der::kSequence, &auth_safe));
  EXPECT_TRUE(body.read(der::kSequence, &mac_data));
  EXPECT_TRUE(mac_data.read_element(der::kSequence, &digest_info));
  EXPECT_TRUE(mac_data.read_element(der::kOctetString, &salt));
  der::Builder builder;
  builder.add_sequence([&](der::Builder& b) {
    b.add_raw(version);
    b.add_raw(auth_safe);
    b.add_sequence([&](der::Builder& mac) {
      mac.add_raw(digest_info);
      mac.add_raw(salt);
      mac.add_uint64(iterations);
    });
  });
  return builder.take();
}

TEST(KeyDerivationCost, FilesAskingTooMuchAreRefusedBeforeHashing) {
  const Bytes pfx = test::read_pki("leaf-modern.p12");
  // The rewrite itself keeps the file readable.
  EXPECT_TRUE(load_pkcs12(with_mac_iterations(pfx, 2048), "test-pass").ok());

  const auto refused = load_pkcs12(with_mac_iterations(pfx, 0x7FFFFFFF), "test-pass");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(),
            "pkcs12: key derivation iteration counts too high (more than 4000000 in all)");
  // An empty password may derive the MAC key twice; both count.
  const auto twice = load_pkcs12(with_mac_iterations(pfx, kMaxKeyDerivationRounds / 2 + 1), "");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.message(), refused.message());
}

}  // namespace
}  // namespace ovlix
