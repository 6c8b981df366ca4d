// Signer handles on a PKCS#11 token (SoftHSM 2, a token per test): the
// signatures validate everywhere, an RSA key on the token signs the bytes
// the same key signs from a PKCS#12 file, and every refusal names its cause
// without the PIN.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "all_validators.h"
#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "softhsm_token.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

// Opens a signer in the constructor and closes it in the destructor, so a test that stops at a
// failed assertion still gives its handle back. The result of opening is kept for the test to
// examine, as a constructor cannot return it. Copying is deleted because two copies would close
// the same handle twice.
class Handle {
 public:
  explicit Handle(const std::string& opts) {
    open_ = take_call([&](uint8_t** out, size_t* out_len) {
      return ovlix_signer_open_pkcs11(opts.c_str(), &handle_, out, out_len);
    });
  }
  // Runs after a refused opening too, with whatever value that call left in the handle.
  ~Handle() { ovlix_signer_close(handle_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ovlix_signer get() const { return handle_; }
  const Call& open() const { return open_; }

 private:
  // A start value other than 0 lets a test see that a refused opening really writes 0 and does not
  // just leave the variable alone.
  ovlix_signer handle_ = 777;
  Call open_;
};

// Takes a bare handle rather than the class above, so the same helper also serves a signer opened
// from a PKCS#12 file.
Call sign_pdf(ovlix_signer signer, const Bytes& pdf, const std::string& opts) {
  return take_call([&](uint8_t** out, size_t* out_len) {
    return ovlix_signer_sign_pdf(signer, pdf.data(), pdf.size(), opts.c_str(), out, out_len);
  });
}

Call sign_cms(ovlix_signer signer, const Bytes& data, const std::string& opts) {
  return take_call([&](uint8_t** out, size_t* out_len) {
    return ovlix_signer_cms(signer, data.data(), data.size(), opts.c_str(), out, out_len);
  });
}

// `openssl cms -verify` of a detached CMS, and what -cmsout -print says of it.
struct CmsVerdict {
  CommandResult verify;
  std::string printed;
};

// Both commands must run before the directory is removed. The -binary flag keeps openssl from
// converting line ends in the data, which would change the digest, and "-purpose any" drops the
// demand for an S/MIME certificate. The printed form is gathered even when verification fails, so
// that a test can show it.
CmsVerdict check_cms(const Bytes& cms, const Bytes& data, const std::string& trust) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/sig.der", cms);
  write_file(dir + "/data.bin", data);
  CmsVerdict verdict;
  verdict.verify = run_command("openssl cms -verify -binary -inform DER -in " + dir + "/sig.der -content " + dir +
                               "/data.bin -CAfile " + trust + " -purpose any -out /dev/null");
  verdict.printed = run_command("openssl cms -cmsout -print -inform DER -in " + dir + "/sig.der").output;
  run_command("rm -rf " + dir);
  return verdict;
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and let the test run on without a token. The do/while makes it a single
// statement that takes a semicolon.
#define REQUIRE_TOKEN(token)                                     \
  do {                                                           \
    if (!(token).failure().empty()) GTEST_SKIP() << (token).failure(); \
  } while (0)

// A bare member, to be wrapped in braces by its user. The signing time is part of what gets
// signed, so two signatures can have equal bytes only when it is pinned.
const std::string kPinned = R"("signing_time":"D:20260102030405+00'00'")";

// Each key type and scheme: the PDF passes pdfsig, qpdf, mutool and pyHanko,
// the CMS of the same handle passes openssl and names the scheme asked for.
TEST(Pkcs11Signer, EachMechanismValidates) {
  const SoftHsmToken token;
  REQUIRE_TOKEN(token);
  struct Case {
    // Path attributes of the URI, separated by semicolons. "id=%10" is the single byte 0x10, the
    // id of the key labelled ec-signer, so the fourth and fifth rows reach the same key, once by
    // id and once by label.
    const char* uri_path;
    // Members without braces. An empty text becomes "{}" and so exercises the defaults, which for
    // the EC key means SHA-256, as its expected algorithm shows.
    const char* options;
    // Serves as the trust anchor both for pyHanko and for openssl, so it has to fit the key the
    // row selects.
    const char* trust;
    const char* algorithm;  // as openssl prints the SignerInfo's
    bool mutool_checks;     // mutool 1.21 cannot check PSS
  } cases[] = {
      {"object=signer", "", "root.pem", "rsaEncryption", true},
      {"object=signer", R"("rsa_pss":true)", "root.pem", "rsassaPss", false},
      {"object=signer", R"("rsa_pss":true,"hash_algo":"sha512")", "root.pem", "rsassaPss", false},
      {"id=%10;type=private", "", "ec.pem", "ecdsa-with-SHA256", true},
      {"object=ec-signer", R"("hash_algo":"sha384")", "ec.pem", "ecdsa-with-SHA384", true},
  };
  const Bytes pdf = make_pdf({.pages = 1});
  const Bytes data = {'t', 'o', 'k', 'e', 'n'};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uri_path) + " " + c.options);
    // Opened afresh for each row and closed at the end of the iteration.
    const Handle signer(token_options(c.uri_path));
    ASSERT_TRUE(signer.open().ok()) << signer.open().text();
    const std::string opts = std::string("{") + c.options + "}";
    const Call signed_pdf = sign_pdf(signer.get(), pdf, opts);
    ASSERT_TRUE(signed_pdf.ok()) << signed_pdf.text();
    const PdfCheck check = check_pdf(signed_pdf.out);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    // An assertion rather than an expectation, because the next line reads element 0.
    ASSERT_EQ(check.signatures.size(), 1u) << check.pdfsig_output;
    EXPECT_EQ(check.signatures[0].validation, "Signature is Valid.") << check.pdfsig_output;
    if (c.mutool_checks) {
      EXPECT_TRUE(mutool_check(signed_pdf.out).all_digests_ok());
    }
    // When pyHanko was skipped its verdict is left out and the other checks still count.
    const PyhankoCheck pyhanko = pyhanko_check(signed_pdf.out, {.trust_pem_path = pki_path(c.trust)});
    if (!pyhanko.skipped) {
      EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
    }

    const Call cms = sign_cms(signer.get(), data, opts);
    ASSERT_TRUE(cms.ok()) << cms.text();
    // The CMS is detached, so the signed bytes have to be handed over again next to it.
    const CmsVerdict verdict = check_cms(cms.out, data, pki_path(c.trust));
    EXPECT_EQ(verdict.verify.exit_code, 0) << verdict.verify.output;
    // For RSA the printed name tells the padding, for ECDSA it tells the digest as well.
    EXPECT_NE(verdict.printed.find(std::string("algorithm: ") + c.algorithm), std::string::npos) << verdict.printed;
  }
}

// PKCS#1 v1.5 is deterministic: the token's key and chain give the very
// bytes of the same key and chain opened from a PKCS#12 file.
TEST(Pkcs11Signer, RsaGivesTheBytesOfThePkcs12Key) {
  const SoftHsmToken token;
  REQUIRE_TOKEN(token);
  const Handle on_token(token_options("object=signer"));
  ASSERT_TRUE(on_token.open().ok()) << on_token.open().text();
  const Bytes p12 = read_pki("leaf-modern.p12");
  // A plain variable, since the class above opens PKCS#11 signers only. It is closed by hand at
  // the end of the test, after its last use.
  ovlix_signer in_memory = 0;
  const Call opened = take_call([&](uint8_t** out, size_t* out_len) {
    return ovlix_signer_open(p12.data(), p12.size(), R"({"password":"test-pass"})", &in_memory, out, out_len);
  });
  ASSERT_TRUE(opened.ok()) << opened.text();
  const Bytes pdf = make_pdf({.pages = 2});
  // Two rounds: the default form, and one with "pades" off and SHA-384. Both pin the signing time,
  // without which the files could differ in that attribute alone.
  for (const std::string& opts : {"{" + kPinned + "}", "{" + kPinned + R"(,"pades":false,"hash_algo":"sha384"})"}) {
    const Call from_token = sign_pdf(on_token.get(), pdf, opts);
    const Call from_file = sign_pdf(in_memory, pdf, opts);
    ASSERT_TRUE(from_token.ok()) << from_token.text();
    ASSERT_TRUE(from_file.ok()) << from_file.text();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole PDFs; the options
    // shown tell which round failed.
    EXPECT_TRUE(from_token.out == from_file.out) << opts;
  }
  // Equal bytes alone do not show that a signature is good, so the token's output also goes
  // through the validators, here with the signing time left open.
  expect_all_validators_accept(sign_pdf(on_token.get(), pdf, "{}").out, 1);
  ovlix_signer_close(in_memory);
}

// The certificates option stands in for the token's; the PIN may come
// from a pin-source file named in the URI.
TEST(Pkcs11Signer, CertificatesOptionAndPinSource) {
  const SoftHsmToken token;
  REQUIRE_TOKEN(token);
  // The file ends in a newline, as an editor would leave it, so the login below works only if that
  // newline is not taken as part of the PIN.
  write_file(token.dir() + "/pin.txt", as_bytes(std::string(kTokenPin) + "\n"));
  const Bytes ec_pem = read_pki("ec.pem");
  // There is no "pin" member here, which leaves the file as the source of the PIN. In the URI,
  // pin-source comes after the question mark because it is a query attribute, while token and
  // object are path attributes.
  nlohmann::json opts = {{"pkcs11_module", kSoftHsmModule},
                         {"pkcs11_uri", "pkcs11:token=Ovlix%20Token;object=ec-signer?pin-source=file:" + token.dir() +
                                            "/pin.txt"},
                         {"certificates", std::string(ec_pem.begin(), ec_pem.end())}};
  const Handle signer(opts.dump());
  ASSERT_TRUE(signer.open().ok()) << signer.open().text();
  const Bytes data = {'x'};
  const Call cms = sign_cms(signer.get(), data, "{}");
  ASSERT_TRUE(cms.ok()) << cms.text();
  EXPECT_EQ(check_cms(cms.out, data, pki_path("ec.pem")).verify.exit_code, 0);

  // A certificate for another key is refused at opening.
  const Bytes leaf_pem = read_pki("leaf.pem");
  // Just the certificate changes; module, URI and PIN stay as they were in the opening that
  // succeeded. The refusal can then come from nothing but the mismatch.
  opts["certificates"] = std::string(leaf_pem.begin(), leaf_pem.end());
  const Handle mismatched(opts.dump());
  EXPECT_FALSE(mismatched.open().ok());
  EXPECT_NE(mismatched.open().text().find("is not the token key"), std::string::npos) << mismatched.open().text();
}

// Every refusal at opening: its message names the cause (and lists what
// the token has), never the PIN, and leaves the handle 0.
TEST(Pkcs11Signer, RefusalsNameTheirCause) {
  const SoftHsmToken token;
  REQUIRE_TOKEN(token);
  const std::string module = std::string(R"("pkcs11_module":")") + kSoftHsmModule + "\"";
  // Each row holds a complete options text. The row for an absent token swaps the 13 characters of
  // "Ovlix%20Token" (5 + 3 + 5) for "Nope". The row with an empty path expects 4 matching keys, so
  // adding a private key to the token changes that message.
  struct Case {
    std::string options;
    // Fragments that must each occur in the message. They leave out parts that vary, such as the
    // serial number of the token.
    std::vector<std::string> expected;
  } cases[] = {
      {R"({"pkcs11_module":")" + std::string(kSoftHsmModule) +
           R"(","pkcs11_uri":"pkcs11:token=Ovlix%20Token;object=signer","pin":"98765"})",
       {"pkcs11 login: wrong PIN for token \"Ovlix Token\" (CKR_PIN_INCORRECT)"}},
      {R"({"pkcs11_module":")" + std::string(kSoftHsmModule) +
           R"(","pkcs11_uri":"pkcs11:token=Ovlix%20Token;object=signer?pin-value=98765"})",
       {"pkcs11 login: wrong PIN"}},
      {token_options("object=signer").replace(token_options("object=signer").find("Ovlix%20Token"), 13, "Nope"),
       {"pkcs11 token not found: no token matches the URI; tokens present: \"Ovlix Token\" (serial "}},
      {token_options("object=nope"),
       {"pkcs11 key not found: no private key matches object=\"nope\" on token \"Ovlix Token\"",
        "\"signer\" (id %01)", "\"ec-signer\" (id %10)", "\"bare\" (id %20)"}},
      {token_options(""), {"pkcs11 key: 4 private keys match (any); name one with object= or id="}},
      {token_options("object=bare"),
       {"pkcs11 certificate not found: no certificate with the key's id %20 on token \"Ovlix Token\"",
        "\"inter\" (id %02)", "certificates option"}},
      {token_options("object=signer;type=cert"), {"pkcs11 URI: type=cert does not name a private key"}},
      {token_options("object=signer;colour=red"), {"pkcs11 URI: unknown path attribute \"colour\""}},
      {token_options("object=sig%4"), {"pkcs11 URI: bad percent escape in object"}},
      {R"({"pkcs11_module":"/nonexistent/libnothing.so","pkcs11_uri":"pkcs11:object=signer","pin":"98765"})",
       {"pkcs11 module: cannot load /nonexistent/libnothing.so"}},
      {R"({"pkcs11_module":"/lib/x86_64-linux-gnu/libz.so.1","pkcs11_uri":"pkcs11:object=signer"})",
       {"pkcs11 module: /lib/x86_64-linux-gnu/libz.so.1 is not a PKCS#11 module"}},
      {R"({"pkcs11_module":"libsofthsm2.so","pkcs11_uri":"pkcs11:object=signer"})",
       {"give the module's path (with a /), not a bare name"}},
      {R"({"pkcs11_module":")" + std::string(kSoftHsmModule) + R"("})", {"pkcs11_uri is required"}},
      {R"({"pkcs11_module":")" + std::string(kSoftHsmModule) + R"(","pkcs11_uri":"pkcs11:object=signer"})",
       {"pkcs11 login: no PIN given for token \"Ovlix Token\""}},
      {R"({"pkcs11_uri":"pkcs11:object=signer?module-name=softhsm2"})", {"module-name is not searched for"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Handle signer(c.options);
    EXPECT_EQ(signer.open().status, OVLIX_ERROR);
    // The handle began as 777, so a 0 here was written by the refused call.
    EXPECT_EQ(signer.get(), 0u);
    for (const std::string& part : c.expected) {
      EXPECT_NE(signer.open().text().find(part), std::string::npos) << signer.open().text();
    }
    // 98765 is the wrong PIN that three of the rows pass in. The token's real PIN is searched for
    // separately on the next line.
    EXPECT_EQ(signer.open().text().find("98765"), std::string::npos) << signer.open().text();
    EXPECT_EQ(signer.open().text().find(kTokenPin), std::string::npos) << signer.open().text();
  }
}

// Ed25519 signs the signed attributes themselves (CKM_EDDSA) and pairs with
// SHA-512; Debian's pdfsig and openssl cannot check it, our verifier and
// pyHanko's (integrity) can.
TEST(Pkcs11Signer, Ed25519SignsWithSha512) {
  const SoftHsmToken token;
  REQUIRE_TOKEN(token);
  const Handle signer(token_options("object=ed-signer"));
  ASSERT_TRUE(signer.open().ok()) << signer.open().text();
  const Bytes pdf = make_pdf({.pages = 1});
  // SHA-512 is not chosen for the caller: with default options the key refuses to sign. The same
  // handle signs two steps later, so a refusal leaves it usable.
  const Call refused = sign_pdf(signer.get(), pdf, "{}");
  EXPECT_EQ(refused.text(), "addsigner: pkcs11 sign: an Ed25519 key signs with SHA-512 (set hash_algo to \"sha512\")");
  const Call signed_pdf = sign_pdf(signer.get(), pdf, R"({"hash_algo":"sha512"})");
  ASSERT_TRUE(signed_pdf.ok()) << signed_pdf.text();
  // The certificate is read from the token's own directory, unlike the shared PKI files the other
  // tests trust.
  const Bytes trust = read_file(token.dir() + "/ed.pem");
  // The inner braces make "trust" an array holding one PEM text.
  const nlohmann::json verify_options = {{"trust", {std::string(trust.begin(), trust.end())}}};
  const Call report = take_call([&](uint8_t** out, size_t* out_len) {
    // The temporary string from dump() lives until the end of this full expression, so the pointer
    // stays valid throughout the call.
    return ovlix_verify(signed_pdf.out.data(), signed_pdf.out.size(), verify_options.dump().c_str(), out, out_len);
  });
  ASSERT_TRUE(report.ok()) << report.text();
  const nlohmann::json parsed = nlohmann::json::parse(report.text());
  EXPECT_EQ(parsed["signatures"][0]["integrity"]["intact"], true) << report.text();
  EXPECT_EQ(parsed["signatures"][0]["signature_algorithm"], "ed25519") << report.text();
  EXPECT_EQ(parsed["verdict"], "valid") << report.text();
  const PyhankoCheck pyhanko = pyhanko_check(signed_pdf.out, {.trust_pem_path = token.dir() + "/ed.pem"});
  if (!pyhanko.skipped) {
    // Looks for the integrity word alone and does not ask for passed(), which would demand more
    // than integrity.
    EXPECT_NE(pyhanko.output.find("INTACT"), std::string::npos) << pyhanko.output;
  }
}

// One handle, several threads signing at once (each call on a session of
// its own): every signature verifies.
TEST(Pkcs11Signer, ThreadsShareOneHandle) {
  const SoftHsmToken token;
  REQUIRE_TOKEN(token);
  const Handle signer(token_options("object=ec-signer"));
  ASSERT_TRUE(signer.open().ok()) << signer.open().text();
  const Bytes data = {'t', 'h', 'r', 'e', 'a', 'd'};
  constexpr int kThreads = 4, kEach = 10;
  // Sized before any thread starts, so the outer vector does not move. Each thread appends to its
  // own inner vector and no lock is needed.
  std::vector<std::vector<Call>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, because the loop changes it while the threads run.
    // Everything else is captured by reference and must outlive them, which the joins below
    // ensure.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(sign_cms(signer.get(), data, "{}"));
    });
  }
  // Results are read after every thread has ended. The assertions too are kept out of the threads,
  // as a fatal one would merely return from the lambda.
  for (std::thread& thread : threads) thread.join();
  for (const auto& calls : made) {
    for (const Call& call : calls) {
      ASSERT_TRUE(call.ok()) << call.text();
      // Verifies 4 x 10 = 40 signatures one after the other.
      EXPECT_EQ(check_cms(call.out, data, pki_path("ec.pem")).verify.exit_code, 0);
    }
  }
}

// Closing the last handle finalises the module; a new handle loads it again.
TEST(Pkcs11Signer, OpensAgainAfterClosing) {
  const SoftHsmToken token;
  REQUIRE_TOKEN(token);
  // Both handles are local to the loop body, so they are closed at the end of round 0 while the
  // token lives on. Round 1 can only work if the module comes up again after that.
  for (int round = 0; round < 2; ++round) {
    const Handle first(token_options("object=signer"));
    const Handle second(token_options("object=ec-signer"));
    ASSERT_TRUE(first.open().ok()) << first.open().text();
    ASSERT_TRUE(second.open().ok()) << second.open().text();
    // Both signers are open at this point, so signing with one must not depend on the other being
    // closed.
    EXPECT_TRUE(sign_cms(first.get(), {'a'}, "{}").ok());
    EXPECT_TRUE(sign_cms(second.get(), {'b'}, "{}").ok());
  }
}

}  // namespace
}  // namespace ovlix::test
