// Signer handles: a credential opened once gives the bytes of the one-shot
// calls, from many threads at once, and a handle that is not open is an
// error, never a crash.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

constexpr const char* kNotOpen = " is not open (closed, or never opened)";

// Owns a handle for the length of a test.
class OpenSigner {
 public:
  OpenSigner(const Bytes& credentials, const std::string& opts) {
    open_call_ = take_call([&](uint8_t** out, size_t* out_len) {
      return ovlix_signer_open(credentials.data(), credentials.size(), opts.c_str(), &handle_, out, out_len);
    });
  }
  ~OpenSigner() { ovlix_signer_close(handle_); }
  OpenSigner(const OpenSigner&) = delete;
  OpenSigner& operator=(const OpenSigner&) = delete;

  ovlix_signer handle() const { return handle_; }
  const Call& open_call() const { return open_call_; }

 private:
  ovlix_signer handle_ = 12345;  // overwritten by every open
  Call open_call_;
};

Call sign_with(ovlix_signer signer, const Bytes& pdf, const std::string& opts) {
  return take_call([&](uint8_t** out, size_t* out_len) {
    return ovlix_signer_sign_pdf(signer, pdf.data(), pdf.size(), opts.c_str(), out, out_len);
  });
}

Call cms_with(ovlix_signer signer, const Bytes& data, const std::string& opts) {
  return take_call([&](uint8_t** out, size_t* out_len) {
    return ovlix_signer_cms(signer, data.data(), data.size(), opts.c_str(), out, out_len);
  });
}

const std::string kPinned = R"("signing_time":"D:20260102030405+00'00'")";

// For every kind of credential and a spread of options, the handle's output
// is byte for byte the one-shot call's, and pdfsig accepts it.
TEST(SignerHandle, SignsTheBytesOfTheOneShotCall) {
  const Bytes pdf = make_pdf({.pages = 2, .form = FixtureSpec::Form::kIndirect, .field_names = {"Existing"}});
  struct Credential {
    const char* file;
    const char* password;
  } credentials[] = {{"leaf-modern.p12", "test-pass"}, {"leaf-legacy.p12", "test-pass"},
                     {"leaf-nopass.p12", ""}, {"key-then-certs.pem", ""}};
  const std::string options[] = {
      "{" + kPinned + "}",
      "{" + kPinned + R"(,"pades":false,"hash_algo":"sha512","reason":"Batch"})",
      "{" + kPinned + R"(,"page":2,"rect":[100,100,300,200],"cn":"Handle","border":true})",
      "{" + kPinned + R"(,"certify":2,"field_name":"Certified"})",
  };
  for (const Credential& credential : credentials) {
    const Bytes file = read_pki(credential.file);
    const std::string open_opts = std::string(R"({"password":")") + credential.password + "\"}";
    const OpenSigner signer(file, open_opts);
    ASSERT_TRUE(signer.open_call().ok()) << credential.file << ": " << signer.open_call().text();
    EXPECT_TRUE(signer.open_call().out.empty());
    EXPECT_NE(signer.handle(), 0u);
    for (const std::string& opts : options) {
      SCOPED_TRACE(std::string(credential.file) + " " + opts);
      // The one-shot call reads the password from the options; the handle
      // ignores a wrong one there.
      std::string one_shot_opts = opts;
      one_shot_opts.insert(1, std::string(R"("password":")") + credential.password + "\",");
      const Call expected = call_sign(pdf, file, one_shot_opts);
      ASSERT_TRUE(expected.ok()) << expected.text();
      std::string handle_opts = opts;
      handle_opts.insert(1, R"("password":"ignored",)");
      const Call got = sign_with(signer.handle(), pdf, handle_opts);
      ASSERT_TRUE(got.ok()) << got.text();
      EXPECT_TRUE(got.out == expected.out);
    }
  }
  const OpenSigner signer(read_pki("leaf-modern.p12"), R"({"password":"test-pass"})");
  const PdfCheck check = check_pdf(sign_with(signer.handle(), pdf, "{}").out);
  EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
}

TEST(SignerHandle, CmsIsTheOneShotCms) {
  const Bytes data = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n', 0, 1, 2, 0xFF};
  const OpenSigner signer(signer_p12(), with_password());
  ASSERT_TRUE(signer.open_call().ok()) << signer.open_call().text();
  for (const char* extra : {"", R"("pades":true,"hash_algo":"sha384")"}) {
    const Call expected = call_cms(data, signer_p12(), with_password(extra));
    ASSERT_TRUE(expected.ok()) << expected.text();
    const Call got = cms_with(signer.handle(), data, std::string("{") + extra + "}");
    ASSERT_TRUE(got.ok()) << got.text();
    EXPECT_TRUE(got.out == expected.out) << extra;
  }
}

// Opening fails with the one-shot call's credential messages and leaves the
// handle 0.
TEST(SignerHandle, OpeningFailuresCarryTheCredentialMessages) {
  struct Case {
    const char* name;
    Bytes credentials;
    std::string opts;
    std::string message;
  } cases[] = {
      {"wrong password", read_pki("leaf-modern.p12"), R"({"password":"wrong"})",
       "pkcs12: MAC verification failed (wrong password?)"},
      {"no password", read_pki("leaf-modern.p12"), "{}", "pkcs12: MAC verification failed (wrong password?)"},
      {"not a credential", Bytes{1, 2, 3}, "{}", "pkcs12: not a PKCS#12 file"},
      {"no key", read_pki("nokey.p12"), R"({"password":"test-pass"})", "no private key chain in pfx"},
      {"options", read_pki("leaf-modern.p12"), "{", "options JSON: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenSigner signer(c.credentials, c.opts);
    EXPECT_EQ(signer.open_call().status, OVLIX_ERROR);
    EXPECT_EQ(signer.open_call().text().rfind(c.message, 0), 0u) << signer.open_call().text();
    EXPECT_EQ(signer.handle(), 0u);
    // The one-shot call says the same.
    const Call one_shot = call_cms(Bytes{'x'}, c.credentials, c.opts);
    EXPECT_EQ(one_shot.text(), signer.open_call().text());
  }
  const Bytes pfx = signer_p12();
  const Call no_place = take_call([&](uint8_t** out, size_t* out_len) {
    return ovlix_signer_open(pfx.data(), pfx.size(), with_password().c_str(), nullptr, out, out_len);
  });
  EXPECT_EQ(no_place.status, OVLIX_ERROR);
  EXPECT_EQ(no_place.text(), "no place for the signer handle (signer is null)");
}

// A null, closed or made-up handle is reported by every call; closing twice
// or closing 0 does nothing.
TEST(SignerHandle, HandlesThatAreNotOpenAreReported) {
  const Bytes pdf = make_pdf({});
  ovlix_signer closed = 0;
  {
    const OpenSigner signer(signer_p12(), with_password());
    ASSERT_TRUE(signer.open_call().ok());
    closed = signer.handle();
    ASSERT_TRUE(sign_with(closed, pdf, "{}").ok());
  }
  ovlix_signer_close(closed);
  ovlix_signer_close(0);
  const OpenSigner later(signer_p12(), with_password());
  EXPECT_GT(later.handle(), closed) << "handles are never reused";

  struct Case {
    ovlix_signer handle;
    std::string message;
  } cases[] = {
      {0, "signer handle is null (0)"},
      {closed, "signer handle " + std::to_string(closed) + kNotOpen},
      {~uint64_t{0}, "signer handle 18446744073709551615" + std::string(kNotOpen)},
  };
  for (const Case& c : cases) {
    for (const Call& call : {sign_with(c.handle, pdf, "{}"), cms_with(c.handle, pdf, "{}")}) {
      EXPECT_EQ(call.status, OVLIX_ERROR);
      EXPECT_EQ(call.text(), c.message);
    }
  }
  // Null out-parameters are allowed as for every call.
  EXPECT_EQ(ovlix_signer_sign_pdf(closed, pdf.data(), pdf.size(), "{}", nullptr, nullptr), OVLIX_ERROR);
}

// One handle shared by eight threads gives every thread the output it gives
// alone; a close from another thread in the middle lets running calls
// finish, and every later call reports the closed handle.
TEST(SignerHandle, ManyThreadsShareOneHandleAndACloseInTheMiddle) {
  const Bytes pdf = make_pdf({.pages = 1});
  OpenSigner signer(signer_p12(), with_password());
  ASSERT_TRUE(signer.open_call().ok());
  const ovlix_signer handle = signer.handle();
  const std::string opts = "{" + kPinned + R"(,"page":1,"rect":[10,10,200,80],"cn":"Threads"})";
  const Call alone = sign_with(handle, pdf, opts);
  ASSERT_TRUE(alone.ok()) << alone.text();
  const std::string closed_message = "signer handle " + std::to_string(handle) + kNotOpen;

  constexpr int kThreads = 8;
  constexpr int kCallsBeforeClose = 6;  // per thread
  std::atomic<int> signed_before_close{0};
  std::atomic<int> bad{0};
  std::atomic<bool> closed{false};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2 * kCallsBeforeClose; ++i) {
        const bool after_close = closed.load();
        const Call call = sign_with(handle, pdf, opts);
        if (call.ok() && !after_close) {
          if (call.out != alone.out) ++bad;
          ++signed_before_close;
        } else if (call.ok() || call.text() != closed_message) {
          ++bad;
        }
      }
      ++finished;
    });
  }
  threads.emplace_back([&] {
    while (signed_before_close.load() < kThreads * kCallsBeforeClose / 2 && finished.load() < kThreads)
      std::this_thread::yield();
    ovlix_signer_close(handle);
    closed = true;
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(sign_with(handle, pdf, opts).text(), closed_message);
}

}  // namespace
}  // namespace ovlix::test
