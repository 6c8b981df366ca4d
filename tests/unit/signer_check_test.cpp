// Signer checks before signing: thumbprints and the trusted-entry forms,
// the validity period, the chain walk (supplied certificates, caIssuers
// downloads, its limits) and the order of the checks in verify_signer.
// Downloads are answered by a table-driven network.
#include <gtest/gtest.h>

#include "revocation/certificates.h"
#include "revocation/chain.h"
#include "revocation/ocsp.h"
#include "revocation/signer_check.h"
#include "revocation_support.h"
#include "test_support.h"

namespace ovlix {
namespace {

using test::read_pki;
using test::ServedNetwork;

using test::pki;

// Pads one-digit levels with a zero to match the file names: level 7 reads long-07.der and level
// 12 reads long-12.der. Level 0 is the root end of the chain, and higher levels lie further from
// it.
Bytes long_chain(int level) {
  return read_pki((level < 10 ? "long-0" : "long-") + std::to_string(level) + ".der");
}

// long-00 .. long-(count - 1).
std::vector<Bytes> long_chain_up_to(int count) {
  // The level equal to count is left out, so long_chain_up_to(16) holds long-00 to long-15 and can
  // be supplied as the chain for the signer long-16. A count of zero gives an empty chain.
  std::vector<Bytes> chain;
  for (int level = 0; level < count; ++level) chain.push_back(long_chain(level));
  return chain;
}

// The SHA-1 fingerprint as `openssl x509 -fingerprint` prints it:
// upper-case pairs joined by colons.
std::string openssl_fingerprint(const std::string& pem_name) {
  const auto run =
      test::run_command("openssl x509 -noout -fingerprint -sha1 -in " + test::pki_path(pem_name));
  // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions returning void.
  // After a failed run the code goes on with whatever output there was.
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The output is a label, an equals sign and then the fingerprint, so the value starts after the
  // first '='. Without one the result is empty, which fails the caller's comparison instead of
  // throwing from substr.
  const size_t eq = run.output.find('=');
  std::string value = eq == std::string::npos ? "" : run.output.substr(eq + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold. Digits and separators pass through unchanged.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Hex pairs joined by `separator`.
std::string joined(const std::string& hex, const std::string& separator) {
  std::string out;
  // The separator goes before each pair except the first, so "abcdef" with ":" becomes "ab:cd:ef"
  // with none at the end.
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i != 0) out += separator;
    out += hex.substr(i, 2);
  }
  return out;
}

// Expected refusal text for a walk that ended at the given certificate. That need not be a real
// root: the cases below also pass a signer or an intermediate at which the walk stopped.
std::string untrusted_root(const Bytes& root) {
  return "chain root not trusted (root thumbprint " + thumbprint(root) + " not in the allowed list)";
}

// Folds success and failure into one string, so a table can hold either in a single column and a
// mismatch prints the actual message.
std::string outcome(const Result<void>& result) { return result.ok() ? "ok" : result.message(); }

// ---------------------------------------------------------------- thumbprints

TEST(Thumbprint, IsLowerCaseSha1HexOfTheDer) {
  for (const char* name : {"leaf", "inter", "root"}) {
    SCOPED_TRACE(name);
    const std::string print = thumbprint(read_pki(std::string(name) + ".der"));
    // SHA-1 yields 20 bytes, hence 40 hex digits.
    EXPECT_EQ(print.size(), 40u);
    // Checks against an independent implementation. The PEM and DER files give the same
    // fingerprint because it is computed over the DER encoding. Upper-casing here hides the case
    // of the original, so the next check is what proves it is lower case.
    EXPECT_EQ(upper(joined(print, ":")), openssl_fingerprint(std::string(name) + ".pem"));
    EXPECT_EQ(print.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(TrustedEntries, NormalizeToLowerCaseWithoutSpacesAndColons) {
  // Only spaces and colons are dropped; a hyphen or a tab stays and so keeps the entry from
  // matching. Lower-casing touches ASCII letters alone: the Z of the last entry changes while the
  // bytes of its accented letter do not.
  const std::pair<std::string, std::string> cases[] = {
      {"AB:CD:EF", "abcdef"}, {"ab cd ef", "abcdef"}, {" A:b C ", "abc"},
      {"ab-cd", "ab-cd"},     {"ab\tcd", "ab\tcd"},   {"", ""},
      {"Zoë", "zoë"},
  };
  for (const auto& [entry, expected] : cases) EXPECT_EQ(normalize_trusted_entry(entry), expected) << entry;
}

TEST(TrustedEntries, FormsOfTheRootThumbprint) {
  const std::string print = thumbprint(pki().root);
  struct Case {
    std::string entry;
    bool trusted;
  };
  // The whole normalized entry has to equal the thumbprint. A 38-digit prefix or two extra digits
  // therefore fail, and "sha1:" fails because only its colon is removed, leaving "sha1" in front
  // of the digits.
  const Case cases[] = {
      {print, true},
      {upper(print), true},
      {openssl_fingerprint("root.pem"), true},
      {joined(print, " "), true},
      {" " + joined(upper(print), ": ") + " ", true},
      {joined(print, "-"), false},
      {print.substr(0, 38), false},
      {print + "00", false},
      {"sha1:" + print, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    SignerCheckOptions options;
    // The unusable first entry shows that the search goes on to later entries in the list.
    options.trusted_roots = {"not a thumbprint", c.entry};
    ServedNetwork network;
    EXPECT_EQ(outcome(verify_signer(pki().leaf, {pki().inter, pki().root}, options, network.access())),
              c.trusted ? "ok" : untrusted_root(pki().root));
    // The supplied chain is complete, so nothing has to be downloaded whether or not the root is
    // trusted.
    EXPECT_TRUE(network.seen.empty());
  }
}

// ---------------------------------------------------------------- validity period

TEST(ValidityPeriod, BothBoundsInclusiveInWholeSeconds) {
  const int64_t not_before = 1700000000, not_after = 1800000000;
  test::CertificateRecipe recipe{"Dated"};
  recipe.not_before = not_before;
  recipe.not_after = not_after;
  auto parsed = parse_certificate(test::make_certificate(recipe));
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  // Each bound is tried together with the second just outside it: 1700000000 and 1800000000 pass,
  // while 1699999999 and 1800000001 fail.
  const std::pair<int64_t, std::string> cases[] = {
      {0, "signer certificate is not yet valid"},
      {not_before - 1, "signer certificate is not yet valid"},
      {not_before, "ok"},
      {not_after, "ok"},
      {not_after + 1, "signer certificate has EXPIRED"},
  };
  for (const auto& [now, expected] : cases) {
    EXPECT_EQ(outcome(check_validity_period(parsed->x509.get(), now)), expected) << now;
  }
}

TEST(ValidityPeriod, GeneralizedTimesAfter2049) {
  test::CertificateRecipe recipe{"Far"};
  recipe.not_before = 2524608000;  // 2050-01-01, a GeneralizedTime
  recipe.not_after = 4102444800;   // 2100-01-01
  auto parsed = parse_certificate(test::make_certificate(recipe));
  ASSERT_TRUE(parsed.ok());
  // One second before the start. The last check below is one second past the end, so the bounds
  // are as exact here as for the earlier dates.
  EXPECT_EQ(outcome(check_validity_period(parsed->x509.get(), 2524607999)), "signer certificate is not yet valid");
  EXPECT_EQ(outcome(check_validity_period(parsed->x509.get(), 2524608000)), "ok");
  EXPECT_EQ(outcome(check_validity_period(parsed->x509.get(), 4102444801)), "signer certificate has EXPIRED");
}

TEST(ValidityPeriod, CurrentTimeIsSecondsSince1970) {
  // The test PKI's certificates were made within the last day.
  auto leaf = parse_certificate(pki().leaf);
  ASSERT_TRUE(leaf.ok());
  // Rules out a zero or a count from a much later epoch. A count in milliseconds would pass this
  // line but fail the next one, as it would lie far beyond the end of the certificate's validity.
  EXPECT_GT(current_unix_time(), 1700000000);
  EXPECT_TRUE(check_validity_period(leaf->x509.get(), current_unix_time()).ok());
}

// ---------------------------------------------------------------- chain walk

TEST(ChainWalk, SuppliedCertificates) {
  const std::string root = thumbprint(pki().root);
  const std::string inter = thumbprint(pki().inter);
  // With only a subject given, the certificate is its own issuer, so the walk ends at the signer
  // and the supplied root plays no part.
  const Bytes self_signed = test::make_certificate({"Self Signed"});
  struct Case {
    const char* name;
    Bytes certificate;
    std::vector<Bytes> chain;
    std::vector<std::string> trusted;
    std::string expected;
  };
  // The walk tests each certificate against the trusted list before it looks for an issuer, so a
  // trusted signer needs no chain. The limit is sixteen certificates, counting the signer: from
  // long-16, trusting long-01 succeeds at the sixteenth, while trusting long-00 would need a
  // seventeenth and is refused as too long. From long-15 the root long-00 is itself the sixteenth
  // and is still reached.
  const Case cases[] = {
      {"root trusted", pki().leaf, {pki().inter, pki().root}, {root}, "ok"},
      {"chain in any order, unparsable entries skipped",
       pki().leaf, {Bytes{0x30, 0x00}, pki().root, pki().leaf_urls, pki().inter}, {root}, "ok"},
      {"intermediate trusted, root not needed", pki().leaf, {pki().inter}, {inter}, "ok"},
      {"signer itself trusted, no chain", pki().leaf, {}, {thumbprint(pki().leaf)}, "ok"},
      {"root not in the list", pki().leaf, {pki().inter, pki().root}, {inter.substr(1)}, untrusted_root(pki().root)},
      {"self-signed signer names itself", self_signed, {pki().root}, {root}, untrusted_root(self_signed)},
      {"issuer missing, no caIssuers location", pki().leaf, {pki().root}, {root},
       "cannot build chain to root: no AIA caIssuers URL on the certificate"},
      {"sixteen certificates, the last one trusted", long_chain(16), long_chain_up_to(16),
       {thumbprint(long_chain(1))}, "ok"},
      {"sixteen certificates ending in an untrusted root", long_chain(15), long_chain_up_to(15),
       {root}, untrusted_root(long_chain(0))},
      {"sixteen certificates ending in a trusted root", long_chain(15), long_chain_up_to(15),
       {thumbprint(long_chain(0))}, "ok"},
      {"seventeen certificates", long_chain(16), long_chain_up_to(16), {thumbprint(long_chain(0))},
       "certificate chain too long"},
      // Names alone would lead to the trusted root; the forged
      // intermediate's signature and key give it away.
      {"forged intermediate copying the real one's Name", pki().leaf_forged, {pki().forged_inter, pki().root},
       {root}, untrusted_root(pki().forged_inter)},
      {"real intermediate beside the forged signer", pki().leaf_forged, {pki().inter, pki().root}, {root},
       untrusted_root(pki().leaf_forged)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedNetwork network;
    EXPECT_EQ(outcome(check_chain_to_trusted(c.certificate, c.chain, c.trusted, network.access())), c.expected);
    // Holds for the missing issuer too: that signer carries no caIssuers location, so the walk
    // fails without a request.
    EXPECT_TRUE(network.seen.empty());
  }
}

TEST(ChainWalk, TwoCertificatesIssuingEachOtherEndAsTooLong) {
  // The second name is the issuer, so each certificate points to the other and neither is a root.
  // The walk can alternate between them without end, and only the length limit stops it.
  const Bytes a = test::make_certificate({"Cycle A", "Cycle B"});
  const Bytes b = test::make_certificate({"Cycle B", "Cycle A"});
  ServedNetwork network;
  EXPECT_EQ(outcome(check_chain_to_trusted(a, {b, a}, {thumbprint(pki().root)}, network.access())),
            "certificate chain too long");
}

TEST(ChainWalk, MissingIssuerIsDownloadedFromCaIssuers) {
  const std::string url = pki().base + "/static/inter.der";
  const std::string root = thumbprint(pki().root);
  const std::string dir = test::make_temp_dir();
  const auto pkcs7 = [&](const std::string& files) {
    // Joins the PEM files and wraps them in a DER PKCS#7 holding certificates but no CRL. Every
    // call overwrites the same two files, so the result is read into memory before the next call.
    const auto run = test::run_command("cat " + files + " > " + dir + "/certs.pem && openssl crl2pkcs7 -nocrl -certfile " +
                                       dir + "/certs.pem -outform DER -out " + dir + "/certs.p7b");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return test::read_file(dir + "/certs.p7b");
  };
  const std::string p = test::pki_dir() + "/";
  // The wanted intermediate is third of four, so taking just the first certificate of the bundle
  // would fail.
  const Bytes several = pkcs7(p + "root.pem " + p + "tsa.pem " + p + "inter.pem " + p + "leaf.pem");
  const Bytes without = pkcs7(p + "root.pem " + p + "tsa.pem");
  // Must come after both pkcs7 calls, which write into this directory; the bundles themselves are
  // already in memory.
  test::run_command("rm -rf " + dir);

  struct Case {
    const char* name;
    std::optional<Bytes> body;
    std::vector<Bytes> chain;
    std::string trusted;
    std::string expected;
  };
  const std::string no_match = "AIA did not return the expected issuer certificate";
  const Case cases[] = {
      {"one DER certificate", pki().inter, {pki().root}, root, "ok"},
      {"certificates-only PKCS#7 with several", several, {pki().root}, root, "ok"},
      {"downloaded issuer trusted", pki().inter, {}, thumbprint(pki().inter), "ok"},
      {"PKCS#7 without the issuer", without, {pki().root}, root, no_match},
      {"another certificate", pki().root, {pki().root}, root, no_match},
      {"garbage", Bytes{0x01, 0x02}, {pki().root}, root, no_match},
      {"download fails", std::nullopt, {pki().root}, root,
       "fetch issuer via AIA (" + url + "): curl GET failed for " + url},
      {"issuer of the download missing too", pki().inter, {}, root,
       "cannot build chain to root: no AIA caIssuers URL on the certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedNetwork network;
    // A case without a body leaves the location out of the table, which makes the download fail.
    if (c.body) network.bodies[url] = *c.body;
    EXPECT_EQ(outcome(check_chain_to_trusted(pki().leaf_urls, c.chain, {c.trusted}, network.access())),
              c.expected);
    // Exactly one request in every case, even where the walk fails after the download: the fetched
    // intermediate names no location of its own, so there is nothing further to ask for.
    EXPECT_EQ(network.urls(), std::vector<std::string>{"GET " + url});
  }
}

TEST(DownloadedIssuer, WholeBodyAsOneCertificateWithTheIssuerName) {
  auto leaf = parse_certificate(pki().leaf);
  ASSERT_TRUE(leaf.ok());
  EXPECT_EQ(issuer_from_download(pki().inter, leaf->issuer), pki().inter);
  // The root parses as a certificate, but its name is not the issuer the leaf asks for.
  EXPECT_FALSE(issuer_from_download(pki().root, leaf->issuer));
  // One extra byte after the intermediate is enough for refusal, since the body must be a single
  // certificate from start to end.
  Bytes trailing = pki().inter;
  trailing.push_back(0);
  EXPECT_FALSE(issuer_from_download(trailing, leaf->issuer));
}

// ---------------------------------------------------------------- verify_signer

TEST(VerifySigner, ChecksRunInOrderAndOnlyWhenAsked) {
  const std::string root = thumbprint(pki().root);
  const std::string revoked_crl = pki().base + "/static/crl-revoked.der";
  Bytes trailing = pki().leaf;
  trailing.push_back(0);
  struct Case {
    const char* name;
    Bytes certificate;
    std::vector<Bytes> chain;
    SignerCheckOptions options;
    std::string expected;
    std::vector<std::string> requests;
  };
  const std::string ocsp = "POST " + pki().base + "/ocsp";
  const std::string crl = "GET " + revoked_crl;
  // The options are, in order, the trusted list, the validity check, the CRL check and the OCSP
  // check; flags left out are off. Several cases would fail more than one check, so the message
  // shows which ran first: the revoked signer with "00" as its only trusted entry reports the
  // chain, and with the real root it reports the CRL.
  const Case cases[] = {
      {"nothing asked", pki().leaf_expired, {}, {}, "ok", {}},
      {"unparsable signer", trailing, {}, {}, "parse signer cert: trailing data after the certificate", {}},
      {"expired", pki().leaf_expired, {}, {{}, true}, "signer certificate has EXPIRED", {}},
      {"not yet valid", pki().leaf_future, {}, {{}, true}, "signer certificate is not yet valid", {}},
      {"expired but the check is off", pki().leaf_expired, {pki().inter, pki().root}, {{root}}, "ok", {}},
      {"expiry before the chain", pki().leaf_expired, {pki().root}, {{"00"}, true},
       "signer certificate has EXPIRED", {}},
      {"chain before CRL", pki().leaf_revoked, {pki().inter, pki().root}, {{"00"}, true, true, true},
       untrusted_root(pki().root), {}},
      {"CRL before OCSP", pki().leaf_revoked, {pki().inter, pki().root}, {{root}, true, true, true},
       "signer certificate is REVOKED (CRL): listed in CRL", {crl}},
      {"OCSP alone", pki().leaf_revoked, {pki().inter}, {{}, false, false, true},
       "signer certificate is REVOKED (OCSP)", {ocsp}},
      {"OCSP looks for the issuer in the chain only", pki().leaf_revoked, {}, {{}, false, false, true}, "ok", {}},
      {"all checks pass", pki().leaf_urls, {pki().inter, pki().root}, {{root}, true, true, true}, "ok",
       {"GET " + pki().base + "/static/crl-fresh.der", "GET " + pki().base + "/static/crl-fresh.pem", ocsp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedNetwork network;
    network.bodies[revoked_crl] = pki().crl_revoked;
    network.ocsp_responder = [](ByteView request) { return test::openssl_ocsp_response(request); };
    EXPECT_EQ(outcome(verify_signer(c.certificate, c.chain, c.options, network.access())), c.expected);
    // Compares the requests in order and in full, so it also proves that later checks did not run.
    // The signer refused by the CRL shows one GET and no OCSP POST.
    EXPECT_EQ(network.urls(), c.requests);
  }
}

TEST(VerifySigner, UnparsableSignerNamesTheCause) {
  for (const Bytes& input : {Bytes{}, Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, Bytes{'x', 'y'}}) {
    const auto result = verify_signer(input, {}, {});
    // ASSERT leaves the test here if parsing succeeded, so message() is read only from a failed
    // result.
    ASSERT_FALSE(result.ok());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The next line then requires some text after the prefix, so that the cause is never left
    // blank.
    EXPECT_EQ(result.message().rfind("parse signer cert: ", 0), 0u) << result.message();
    EXPECT_GT(result.message().size(), std::string("parse signer cert: ").size());
  }
}

}  // namespace
}  // namespace ovlix
