// Every export called from eight threads at once. Each call's output must
// equal what the same call gave when it ran alone (after masking the clock
// and the random file identifier where an operation writes them), so that
// any state shared between calls shows up as a difference or, in the
// ThreadSanitizer build, as a reported race.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>

#include "api_support.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

constexpr int kThreads = 8;
// Long enough for every thread to run every operation a few times, short
// enough for the suite; the ThreadSanitizer build runs at least one round.
constexpr auto kDuration = std::chrono::seconds(2);

// Replaces what follows each `marker` up to the next `end` character.
void mask_after(std::string& text, const std::string& marker, char end) {
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    const size_t from = at + marker.size();
    const size_t to = text.find(end, from);
    if (to == std::string::npos) return;
    text.replace(from, to - from, "masked");
  }
}

// The current time as "D:YYYYMMDDHHMMSS" and the random /ID of files
// written in full differ from one call to the next; so does the signature
// over a dictionary that holds the current time.
std::string masked(const Bytes& bytes, bool signs_the_clock) {
  std::string text(bytes.begin(), bytes.end());
  for (size_t at = text.find("D:"); at != std::string::npos; at = text.find("D:", at + 2)) {
    size_t digits = 0;
    while (at + 2 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 2 + digits])))
      ++digits;
    if (digits >= 14) text.replace(at + 2, 14, "00000000000000");
  }
  mask_after(text, "/ID [", ']');
  if (signs_the_clock) mask_after(text, "/Contents <", '>');
  return text;
}

struct Operation {
  std::string name;
  std::function<std::string()> run;  // the masked output, or "status N: message"
  std::string alone;                 // what it gave alone
};

std::string outcome(const Call& call, bool signs_the_clock = false) {
  if (!call.ok()) return "status " + std::to_string(call.status) + ": " + call.text();
  return masked(call.out, signs_the_clock);
}

// Operations that fetch timestamps carry the authority's time and serial
// number, which differ on every call: what must hold is that the call
// succeeds and appends to its input.
std::string appended_outcome(const Call& call, const Bytes& input) {
  if (!call.ok()) return "status " + std::to_string(call.status) + ": " + call.text();
  const bool appended = call.out.size() > input.size() &&
                        std::equal(input.begin(), input.end(), call.out.begin());
  return appended ? "appended" : "rewritten";
}

TEST(Stress, EveryExportFromEightThreadsGivesWhatItGivesAlone) {
  ovlix_set_brand("Stress");
  const Bytes pdf = make_pdf({.pages = 2, .form = FixtureSpec::Form::kIndirect,
                              .field_names = {"Existing"}, .xmp = true});
  const Bytes encrypted = encrypt_pdf(pdf, 4, "user", "owner");
  const Bytes pem = read_pki("key-then-certs.pem");
  const std::string pinned = R"("signing_time":"D:20260102030405+00'00'","date":"2026-01-02")";
  const std::string visible = with_password(pinned +
      R"(,"page":2,"rect":[100,100,300,200],"cn":"Stress","reason":"Load","border":true)");
  const PrepareCall prepared = call_prepare(pdf, R"({"field_name":"External"})");
  ASSERT_TRUE(prepared.prepared.ok()) << prepared.prepared.text();
  const Call cms = call_cms(prepared.to_be_signed, signer_p12(), with_password());
  ASSERT_TRUE(cms.ok()) << cms.text();
  // The network operations: curl started from many threads at once, and
  // the response cache filled, read and emptied (the switches below) under
  // concurrency.
  PkiService service;
  const std::string tsa = "\"tsa_fallback\":false,\"tsa_url\":\"" + service.url("/tsa") + "\"";
  const std::string timestamped = with_password(pinned + "," + tsa + R"(,"timestamp":true)");
  const std::string long_term = with_password(pinned + "," + tsa + R"(,"ltv":true)");
  const std::string doc_timestamp = "{" + tsa + "}";
  // One signer handle shared by every thread.
  ovlix_signer signer = 0;
  const Call opened = take_call([&](uint8_t** out, size_t* out_len) {
    return ovlix_signer_open(signer_p12().data(), signer_p12().size(), with_password().c_str(), &signer, out,
                             out_len);
  });
  ASSERT_TRUE(opened.ok()) << opened.text();

  std::vector<Operation> operations = {
      {"sign invisible", [&] { return outcome(call_sign(pdf, signer_p12(), with_password(pinned))); }},
      {"sign visible", [&] { return outcome(call_sign(pdf, signer_p12(), visible)); }},
      {"sign with PEM", [&] { return outcome(call_sign(pdf, pem, "{" + pinned + "}")); }},
      {"sign field",
       [&] {
         // Signing a field takes no signing time: its signature covers the clock.
         return outcome(call_sign_field(pdf, signer_p12(), with_password(R"("field_name":"Existing")")),
                        true);
       }},
      {"prepare", [&] { return outcome(call_prepare(pdf, R"({"field_name":"External"})").prepared); }},
      {"cms", [&] { return outcome(call_cms(prepared.to_be_signed, signer_p12(), with_password())); }},
      {"embed", [&] { return outcome(call_embed(prepared.prepared.out, cms.out)); }},
      {"prepare fields",
       [&] { return outcome(call_prepare_fields(pdf, R"({"field_name":"Later","page":1})")); }},
      {"signer handle sign",
       [&] {
         return outcome(take_call([&](uint8_t** out, size_t* out_len) {
           return ovlix_signer_sign_pdf(signer, pdf.data(), pdf.size(), visible.c_str(), out, out_len);
         }));
       }},
      {"signer handle cms",
       [&] {
         return outcome(take_call([&](uint8_t** out, size_t* out_len) {
           return ovlix_signer_cms(signer, prepared.to_be_signed.data(), prepared.to_be_signed.size(), "{}", out,
                                   out_len);
         }));
       }},
      {"decrypt", [&] { return outcome(call_decrypt(encrypted, "user")); }},
      {"metadata", [&] { return outcome(call_metadata(pdf, R"({"title":"Stress","author":"Threads"})")); }},
      {"failing load", [&] { return outcome(call_prepare(Bytes{'%', 'P', 'D', 'F'}, "{}").prepared); }},
      {"sign with timestamp",
       [&] { return appended_outcome(call_sign(pdf, signer_p12(), timestamped), pdf); }},
      {"sign with ltv", [&] { return appended_outcome(call_sign(pdf, signer_p12(), long_term), pdf); }},
      {"document timestamp",
       [&] { return appended_outcome(call_doctimestamp(pdf, doc_timestamp), pdf); }},
      {"switches",
       [&] {
         ovlix_set_brand("Stress");
         ovlix_set_fast_signing(0);
         ovlix_set_fast_signing(1);
         return std::string(ovlix_version());
       }},
  };
  for (Operation& op : operations) {
    op.alone = op.run();
    ASSERT_EQ(op.alone.rfind("status ", 0), op.name == "failing load" ? 0u : std::string::npos)
        << op.name << ": " << op.alone;
  }

  std::atomic<int> mismatches{0};
  std::atomic<int> calls{0};
  std::latch all_started(kThreads);
  const auto deadline = std::chrono::steady_clock::now() + kDuration;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Every thread is running before any calls: the first round overlaps.
      all_started.arrive_and_wait();
      // Each thread starts at another operation, so that different exports
      // overlap; every thread runs every operation at least once.
      for (size_t round = 0;; ++round) {
        for (size_t i = 0; i < operations.size(); ++i) {
          const Operation& op = operations[(i + t) % operations.size()];
          if (op.run() != op.alone) {
            ++mismatches;
            ADD_FAILURE() << op.name << " differs when run concurrently";
          }
          ++calls;
        }
        if (std::chrono::steady_clock::now() > deadline) break;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GE(calls.load(), kThreads * static_cast<int>(operations.size()));
  ovlix_signer_close(signer);
  ovlix_set_brand(nullptr);
}

}  // namespace
}  // namespace ovlix::test
