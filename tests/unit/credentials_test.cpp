// Credential loading from PKCS#12 files and PEM text, over the test PKI made
// by tests/pki/make_test_pki.sh and small crafted inputs.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/base64.h"
#include "base/utf8.h"
#include "cms/credentials.h"
#include "der/der.h"
#include "test_support.h"

namespace ovlix {
namespace {

using test::read_pki;

std::string read_text(const std::string& name) {
  const Bytes bytes = read_pki(name);
  return std::string(as_text(bytes));
}

// The decoded body of the first `label` block in PEM text.
Bytes pem_body(std::string_view text, const std::string& label) {
  const std::string begin = "-----BEGIN " + label + "-----";
  const size_t start = text.find(begin);
  const size_t end = text.find("-----END " + label + "-----", start);
  if (start == std::string_view::npos || end == std::string_view::npos) return {};
  const size_t body = start + begin.size();
  auto decoded = base64_decode(strip_unicode_space(text.substr(body, end - body)));
  return decoded.ok() ? decoded.value() : Bytes{};
}

// A PEM block whose Base64 lines are `width` long and end with `eol`.
std::string pem(const std::string& label, ByteView der, size_t width = 64,
                const std::string& eol = "\n") {
  const std::string base64 = base64_encode(der);
  std::string out = "-----BEGIN " + label + "-----" + eol;
  for (size_t at = 0; at < base64.size(); at += width) out += base64.substr(at, width) + eol;
  return out + "-----END " + label + "-----" + eol;
}

Result<Credentials> load(ByteView input, std::string_view password = "") {
  return load_credentials(input, password);
}
Result<Credentials> load(const std::string& text) { return load(as_bytes(text)); }

// Expected results, read from the fixture files themselves.
struct Pki {
  Bytes leaf = read_pki("leaf.der");
  Bytes inter = read_pki("inter.der");
  Bytes root = read_pki("root.der");
  std::string leaf_key = read_text("leaf.key");
  std::string leaf_pem = read_text("leaf.pem");
  std::string inter_pem = read_text("inter.pem");
  std::string root_pem = read_text("root.pem");
  Bytes leaf_pkcs1 = pem_body(read_text("leaf.rsa.key"), "RSA PRIVATE KEY");
};

const Pki& pki() {
  static const Pki instance;
  return instance;
}

// ---------------------------------------------------------------- Base64

TEST(CredentialsBase64, DecodesOnlyTheCanonicalForm) {
  struct Case {
    std::string text;
    std::string bytes_or_message;
    bool ok;
  };
  const Case cases[] = {
      {"", "", true},
      {"QQ==", "A", true},
      {"QUI=", "AB", true},
      {"QUJD", "ABC", true},
      {"+/+/", "\xfb\xff\xbf", true},
      {"QUJDRA==", "ABCD", true},
      {"QUI", "invalid length", false},
      {"QUJDR", "invalid length", false},
      {"QU I", "invalid symbol at offset 2", false},
      {"QUJD-_==", "invalid symbol at offset 4", false},
      {"QUJD\nQQ==", "invalid length", false},
      {"Q===", "invalid padding", false},
      {"====", "invalid padding", false},
      {"QU=I", "invalid padding", false},
      {"QQ==QUJD", "invalid padding", false},
      {"QR==", "non-zero trailing bits", false},
      {"QUJ=", "non-zero trailing bits", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = base64_decode(c.text);
    ASSERT_EQ(decoded.ok(), c.ok) << (decoded.ok() ? "" : decoded.message());
    if (c.ok) {
      EXPECT_EQ(as_text(decoded.value()), c.bytes_or_message);
    } else {
      EXPECT_EQ(decoded.message(), c.bytes_or_message);
    }
  }
}

TEST(CredentialsBase64, EncodingRoundTrips) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(as_bytes(bytes)), text);
  const Bytes& der = pki().leaf;
  for (size_t size : {der.size(), der.size() - 1, der.size() - 2}) {
    const ByteView part(der.data(), size);
    const auto decoded = base64_decode(base64_encode(part));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), to_bytes(part));
  }
}

// ---------------------------------------------------------------- PKCS#12

// The PKCS#8 key that `openssl pkcs12 -nocerts -nodes` prints for a file.
Bytes openssl_pkcs12_key(const std::string& name, const std::string& password) {
  const auto result = test::run_command("openssl pkcs12 -nocerts -nodes -in '" +
                                        test::pki_path(name) + "' -passin 'pass:" + password + "'");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return pem_body(result.output, "PRIVATE KEY");
}

TEST(Credentials, Pkcs12FilesGiveTheKeyLeafAndChainInFileOrder) {
  const Bytes expected_key = openssl_pkcs12_key("leaf-modern.p12", "test-pass");
  ASSERT_FALSE(expected_key.empty());
  const std::pair<std::string, std::string> files[] = {
      {"leaf-modern.p12", "test-pass"},  // PBES2, AES-256-CBC
      {"leaf-legacy.p12", "test-pass"},  // RC2-40 certificates, 3DES key
      {"leaf-nopass.p12", ""},
  };
  for (const auto& [name, password] : files) {
    SCOPED_TRACE(name);
    const auto loaded = load(read_pki(name), password);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->private_key.bytes(), expected_key);
    EXPECT_EQ(loaded->certificate, pki().leaf);
    EXPECT_EQ(loaded->chain, (std::vector<Bytes>{pki().inter, pki().root}));
  }
}

TEST(Credentials, LegacyPkcs12LeavesTheHostDefaultContextAlone) {
  auto rc2_available = [] {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC2-CBC", nullptr);
    EVP_CIPHER_free(cipher);
    ERR_clear_error();
    return cipher != nullptr;
  };
  OSSL_LIB_CTX* const default_before = OSSL_LIB_CTX_set0_default(nullptr);  // reads only
  if (rc2_available()) GTEST_SKIP() << "the host configuration already loads the legacy provider";

  ASSERT_TRUE(load(read_pki("leaf-legacy.p12"), "test-pass").ok());
  EXPECT_FALSE(load(read_pki("leaf-legacy.p12"), "wrong").ok());

  EXPECT_EQ(OSSL_LIB_CTX_set0_default(nullptr), default_before);
  EXPECT_FALSE(rc2_available());
}

// ---------------------------------------------------------------- PEM

TEST(Credentials, PemArrangementsGiveTheLeafAndTheOthersInTextOrder) {
  const Pki& p = pki();
  struct Case {
    std::string name;
    std::string text;
    std::vector<Bytes> chain;
  };
  const Case cases[] = {
      {"key-then-certs.pem", read_text("key-then-certs.pem"), {p.inter, p.root}},
      {"certs-then-key.pem", read_text("certs-then-key.pem"), {p.root, p.inter}},
      {"rsa-key.pem", read_text("rsa-key.pem"), {p.inter}},
      {"crlf.pem", read_text("crlf.pem"), {p.inter, p.root}},
      {"leaf-twice.pem", read_text("leaf-twice.pem"), {p.inter, p.leaf}},
      {"an entry that is not a certificate stays in the chain",
       p.leaf_key + pem("CERTIFICATE", as_bytes("not a certificate")) + p.leaf_pem,
       {to_bytes(as_bytes("not a certificate"))}},
      {"PRIVATE KEY wins over an earlier RSA PRIVATE KEY",
       "-----BEGIN RSA PRIVATE KEY-----\n*\n-----END RSA PRIVATE KEY-----\n" + p.leaf_key +
           p.leaf_pem,
       {}},
      {"text around the blocks is ignored",
       "Bag Attributes\n  friendlyName: signer\n" + p.leaf_key + "trailing words " + p.leaf_pem +
           "-----BEGIN NOTE-----\nhello\n-----END NOTE-----\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = load(c.text);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->certificate, p.leaf);
    EXPECT_EQ(loaded->chain, c.chain);
  }
}

// The PEM path re-encodes the key as PKCS#8 { 0, rsaEncryption NULL, PKCS#1 },
// whether the text held PKCS#8 or PKCS#1.
TEST(Credentials, PemKeyIsAFreshPkcs8AroundPkcs1) {
  ASSERT_FALSE(pki().leaf_pkcs1.empty());
  for (const std::string name : {"key-then-certs.pem", "rsa-key.pem"}) {
    SCOPED_TRACE(name);
    const auto loaded = load(read_text(name));
    ASSERT_TRUE(loaded.ok()) << loaded.message();

    der::Reader outer(loaded->private_key.view()), info, algorithm;
    uint64_t version = 99;
    std::string oid;
    ByteView null_parameters, pkcs1;
    ASSERT_TRUE(outer.read(der::kSequence, &info));
    EXPECT_TRUE(outer.empty());
    ASSERT_TRUE(info.read_uint64(&version));
    ASSERT_TRUE(info.read(der::kSequence, &algorithm));
    ASSERT_TRUE(algorithm.read_oid_text(&oid));
    ASSERT_TRUE(algorithm.read(der::kNull, &null_parameters));
    EXPECT_TRUE(algorithm.empty());
    ASSERT_TRUE(info.read(der::kOctetString, &pkcs1));
    EXPECT_TRUE(info.empty());

    EXPECT_EQ(version, 0u);
    EXPECT_EQ(oid, "1.2.840.113549.1.1.1");
    EXPECT_EQ(to_bytes(pkcs1), pki().leaf_pkcs1);
  }
}

TEST(Credentials, CertificateBodiesIgnoreUnicodeWhiteSpace) {
  const Pki& p = pki();
  const std::string body = base64_encode(p.leaf);
  std::string sprinkled;  // tab, NO-BREAK SPACE, IDEOGRAPHIC SPACE, LINE SEPARATOR
  const char* spaces[] = {"\t", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8", " \r\n"};
  for (size_t i = 0; i < body.size(); ++i) sprinkled += spaces[i % 5] + body.substr(i, 1);
  const std::pair<std::string, std::string> cases[] = {
      {"one line", "-----BEGIN CERTIFICATE-----" + body + "-----END CERTIFICATE-----"},
      {"CR LF lines of 64", pem("CERTIFICATE", p.leaf, 64, "\r\n")},
      {"lines of 76", pem("CERTIFICATE", p.leaf, 76)},
      {"mixed white space",
       "-----BEGIN CERTIFICATE-----" + sprinkled + "\n-----END CERTIFICATE-----"},
  };
  for (const auto& [name, block] : cases) {
    SCOPED_TRACE(name);
    const auto loaded = load(p.leaf_key + block);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->certificate, p.leaf);
    EXPECT_TRUE(loaded->chain.empty());
  }
}

// The leaf certificate with its SubjectPublicKeyInfo algorithm written
// without the NULL parameter (the signature no longer verifies; only the
// encoding matters here).
Bytes leaf_without_null_parameter() {
  der::Reader certificate_reader(pki().leaf), certificate, tbs;
  EXPECT_TRUE(certificate_reader.read(der::kSequence, &certificate));
  EXPECT_TRUE(certificate.read(der::kSequence, &tbs));
  der::Builder builder;
  builder.add_sequence([&](der::Builder& cert) {
    cert.add_sequence([&](der::Builder& out) {
      // version, serial, signature, issuer, validity, subject, then the key
      for (int field = 0; !tbs.empty(); ++field) {
        ByteView contents, whole;
        EXPECT_TRUE(tbs.read_any(nullptr, &contents, &whole));
        if (field != 6) {
          out.add_raw(whole);
          continue;
        }
        der::Reader spki(contents);
        ByteView algorithm, key_bits;
        EXPECT_TRUE(spki.read(der::kSequence, &algorithm));
        EXPECT_TRUE(spki.read_element(der::kBitString, &key_bits));
        out.add_sequence([&](der::Builder& key) {
          key.add_sequence([](der::Builder& alg) { alg.add_oid("1.2.840.113549.1.1.1"); });
          key.add_raw(key_bits);
        });
      }
    });
    cert.add_raw(certificate.remaining());  // signature algorithm and value
  });
  return builder.take();
}

TEST(Credentials, FailuresCarryTheirMessages) {
  const Pki& p = pki();
  const Bytes modern = read_pki("leaf-modern.p12");
  const std::string enc_key = read_text("leaf.enc.key");
  const std::string key_body = p.leaf_key.substr(p.leaf_key.find('\n') + 1);
  const Bytes short_der(p.leaf.begin(), p.leaf.begin() + 100);  // 100 % 3 == 1: ends in "=="
  std::string unpadded = base64_encode(short_der);
  unpadded.erase(unpadded.find('='));
  std::string bad_symbol_key = p.leaf_key;
  bad_symbol_key[28 + 10] = '*';  // inside the first Base64 line

  struct Case {
    std::string name;
    Bytes input;
    std::string password;
    std::string message;
  };
  auto text = [](const std::string& s) { return to_bytes(as_bytes(s)); };
  auto with = [](Bytes bytes, std::string_view tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  const std::string no_key =
      "no (unencrypted) PRIVATE KEY block in the PEM \xE2\x80\x94 decrypt an encrypted key first, "
      "or use a .pfx";
  const Case cases[] = {
      // PKCS#12
      {"ten bytes", text("0123456789"), "", "pkcs12: not a PKCS#12 file"},
      {"ten bytes of a marker", text("-----BEGIN"), "", "pkcs12: not a PKCS#12 file"},
      {"truncated file", Bytes(modern.begin(), modern.begin() + modern.size() / 2), "test-pass",
       "pkcs12: not a PKCS#12 file"},
      {"trailing bytes", with(modern, "x"), "test-pass",
       "pkcs12: not a PKCS#12 file (trailing data)"},
      {"wrong password", modern, "wrong-pass", "pkcs12: MAC verification failed (wrong password?)"},
      {"empty password for a protected file", modern, "",
       "pkcs12: MAC verification failed (wrong password?)"},
      {"certificates only", read_pki("nokey.p12"), "test-pass", "no private key chain in pfx"},
      {"EC key on another curve", read_pki("ec-k1.p12"), "test-pass", std::string("key: ") + "unsupported EC curve secp256k1 (P-256, P-384 and P-521 are supported)"},
      {"no certificate for the key", read_pki("wrongleaf.p12"), "test-pass",
       "no leaf cert matching the private key"},
      // PEM
      {"invalid UTF-8", text("\xff-----BEGIN "), "",
       "pem utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"incomplete UTF-8", text("-----BEGIN \xE2\x80"), "",
       "pem utf8: incomplete utf-8 byte sequence from index 11"},
      {"encrypted key without its password", read_pki("enc-key.pem"), "",
       "PEM key: the key is encrypted; give its password"},
      {"BEGIN without END", text(p.leaf_key.substr(0, 40) + p.leaf_pem), "", no_key},
      {"encrypted traditional key",
       text("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
            "DEK-Info: AES-256-CBC,00112233445566778899AABBCCDDEEFF\n\nAAAA\n"
            "-----END RSA PRIVATE KEY-----\n" +
            p.leaf_pem),
       "", "PEM key: the key is encrypted; give its password"},
      {"other PEM header",
       text("-----BEGIN PRIVATE KEY-----\nComment: mine\n" + key_body + p.leaf_pem), "",
       "PEM key: PEM headers are not allowed"},
      {"key line longer than 64", text(pem("PRIVATE KEY", pem_body(p.leaf_key, "PRIVATE KEY"), 76)),
       "", "PEM key: Base64 line 1 is not 64 characters long"},
      {"no line break after BEGIN", text("-----BEGIN PRIVATE KEY-----" + key_body), "",
       "PEM key: no line break after the BEGIN line"},
      {"invalid symbol in the key", text(bad_symbol_key + p.leaf_pem), "",
       "PEM key: Base64: invalid symbol at offset 10"},
      {"key body is not one DER element",
       text("-----BEGIN PRIVATE KEY-----\nMAAA\n-----END PRIVATE KEY-----\n" + p.leaf_pem), "",
       "PEM key: trailing data after the DER element"},
      {"EC key on another curve in PEM", read_pki("ec-k1-key.pem"), "", std::string("PEM key: ") + "unsupported EC curve secp256k1 (P-256, P-384 and P-521 are supported)"},
      {"unterminated certificate", text(p.leaf_key + p.leaf_pem.substr(0, 100)), "",
       "unterminated PEM CERTIFICATE"},
      {"certificate without padding",
       text(p.leaf_key + "-----BEGIN CERTIFICATE-----\n" + unpadded +
            "\n-----END CERTIFICATE-----\n"),
       "", "cert base64: invalid length"},
      {"certificate with a stray symbol",
       text(p.leaf_key + "-----BEGIN CERTIFICATE-----\nQU*D\n-----END CERTIFICATE-----\n"), "",
       "cert base64: invalid symbol at offset 2"},
      {"key only", read_pki("key-only.pem"), "", "no CERTIFICATE block in the PEM"},
      {"only other certificates", text(p.leaf_key + p.inter_pem + p.root_pem), "",
       "no leaf certificate matching the private key in the PEM"},
      {"key algorithm without NULL",
       text(p.leaf_key + pem("CERTIFICATE", leaf_without_null_parameter())), "",
       "no leaf certificate matching the private key in the PEM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = load(c.input, c.password);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.message(), c.message);
  }
  EXPECT_EQ(no_key.size(), 95u);
}

// Every supported key type, from PKCS#12 and from PEM, plain and encrypted
// (PKCS#8 and the traditional form), gives its own certificate as the leaf
// and a key that signs.
TEST(Credentials, EcAndPssKeysAndEncryptedPemKeysLoad) {
  const std::pair<std::string, std::string> inputs[] = {
      {"leaf-p256.p12", "leaf-p256"},          {"leaf-p384.p12", "leaf-p384"},
      {"leaf-p521.p12", "leaf-p521"},          {"leaf-pss.p12", "leaf-pss"},
      {"leaf-p256-key.pem", "leaf-p256"},      {"leaf-pss-key.pem", "leaf-pss"},
      {"leaf-p384-enc.pem", "leaf-p384"},      {"leaf-pss-enc.pem", "leaf-pss"},
      {"leaf-p521-trad-enc.pem", "leaf-p521"}, {"leaf-trad-enc.pem", "leaf"},
      {"enc-key.pem", "leaf"},                 {"ec-key.pem", "ec"},
  };
  for (const auto& [file, leaf] : inputs) {
    SCOPED_TRACE(file);
    const auto loaded = load(read_pki(file), "test-pass");
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->certificate, pem_body(read_text(leaf + ".pem"), "CERTIFICATE"));
    // The stored key is PKCS#8 that OpenSSL reads back to the same key.
    const unsigned char* p = loaded->private_key.bytes().data();
    PKCS8_PRIV_KEY_INFO* info =
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(loaded->private_key.bytes().size()));
    ASSERT_NE(info, nullptr);
    EVP_PKEY* key = EVP_PKCS82PKEY(info);
    PKCS8_PRIV_KEY_INFO_free(info);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_is_a(key, "RSA-PSS") == 1, leaf == "leaf-pss");
    EVP_PKEY_free(key);
  }
  // An RSA key decrypted from PEM is stored exactly as the plain PEM one.
  EXPECT_EQ(load(read_pki("leaf-trad-enc.pem"), "test-pass")->private_key.bytes(),
            load(read_pki("key-then-certs.pem"), "")->private_key.bytes());
  // A wrong password fails with OpenSSL's reason.
  const auto wrong = load(read_pki("leaf-p256-enc.pem"), "wrong-pass");
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(wrong.message().starts_with("PEM key: ")) << wrong.message();
  const auto wrong_traditional = load(read_pki("leaf-p256-trad-enc.pem"), "wrong-pass");
  EXPECT_TRUE(wrong_traditional.message().starts_with("PEM key: ")) << wrong_traditional.message();
}

// Binary data that happens to contain the marker is read as PEM.
TEST(Credentials, BinaryInputWithAMarkerIsReadAsPem) {
  Bytes input = read_pki("leaf-modern.p12");
  const std::string_view marker = "-----BEGIN ";
  input.insert(input.begin() + 40, marker.begin(), marker.end());
  const auto loaded = load(input, "test-pass");
  ASSERT_FALSE(loaded.ok());
  EXPECT_TRUE(loaded.message().starts_with("pem utf8: ")) << loaded.message();
}

}  // namespace
}  // namespace ovlix
