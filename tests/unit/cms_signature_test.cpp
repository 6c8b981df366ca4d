// One CMS signature as the verifier judges it, on signatures that keep
// their value but break a rule of their algorithms or their format, and on
// plain-ECDSA values (r||s). Each fixture is a real two-phase signature
// whose SignedData is taken apart with the DER reader, changed in one place,
// put together again with the DER builder and signed again where its signed
// attributes changed; pyHanko's validator judges the same files.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/openssl_support.h"
#include "der/der.h"
#include "der/oids.h"
#include "last_signature.h"
#include "ops/two_phase.h"
#include "ops/verify.h"
#include "pdf/byte_range.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_signers.h"
#include "test_support.h"

namespace ovlix {
namespace {

using namespace test;
using nlohmann::json;

// A one-signer SignedData in the parts a fixture changes.
struct SignedDataParts {
  Bytes digest_algorithm;                // AlgorithmIdentifier, the signer's and the SignedData's
  std::optional<Bytes> content;          // eContent
  Bytes certificates;                    // the [0] element
  Bytes signer_id;
  std::vector<Bytes> signed_attributes;  // each Attribute
  Bytes signature_algorithm;
  Bytes signature;
};

SignedDataParts take_apart(const Bytes& cms) {
  SignedDataParts parts;
  der::Reader outer(cms), info, explicit_content, signed_data, encapsulated, signers, signer, attributes;
  ByteView whole;
  EXPECT_TRUE(outer.read(der::kSequence, &info) && info.skip(der::kOid) &&
              info.read(der::context_constructed(0), &explicit_content) &&
              explicit_content.read(der::kSequence, &signed_data) && signed_data.skip(der::kInteger) &&
              signed_data.skip(der::kSet) && signed_data.read(der::kSequence, &encapsulated) &&
              encapsulated.skip(der::kOid) && encapsulated.empty() &&
              signed_data.read_element(der::context_constructed(0), &whole));
  parts.certificates = to_bytes(whole);
  EXPECT_TRUE(signed_data.read(der::kSet, &signers) && signers.read(der::kSequence, &signer) &&
              signer.skip(der::kInteger) && signer.read_any(nullptr, nullptr, &whole));
  parts.signer_id = to_bytes(whole);
  EXPECT_TRUE(signer.read_element(der::kSequence, &whole));
  parts.digest_algorithm = to_bytes(whole);
  EXPECT_TRUE(signer.read(der::context_constructed(0), &attributes));
  while (attributes.read_any(nullptr, nullptr, &whole)) parts.signed_attributes.push_back(to_bytes(whole));
  EXPECT_TRUE(signer.read_element(der::kSequence, &whole));
  parts.signature_algorithm = to_bytes(whole);
  ByteView value;
  EXPECT_TRUE(signer.read(der::kOctetString, &value) && signer.empty());
  parts.signature = to_bytes(value);
  return parts;
}

Bytes put_together(const SignedDataParts& parts) {
  der::Builder out;
  out.add_sequence([&](der::Builder& info) {
    info.add_oid(oid::kSignedData);
    info.add(der::context_constructed(0), [&](der::Builder& explicit_content) {
      explicit_content.add_sequence([&](der::Builder& sd) {
        sd.add_uint64(1);
        sd.add_set_of([&](der::Builder& algorithms) { algorithms.add_raw(parts.digest_algorithm); });
        sd.add_sequence([&](der::Builder& encapsulated) {
          encapsulated.add_oid(oid::kData);
          if (parts.content) {
            encapsulated.add(der::context_constructed(0),
                             [&](der::Builder& content) { content.add_octet_string(*parts.content); });
          }
        });
        sd.add_raw(parts.certificates);
        sd.add_set_of([&](der::Builder& signers) {
          signers.add_sequence([&](der::Builder& si) {
            si.add_uint64(1);
            si.add_raw(parts.signer_id);
            si.add_raw(parts.digest_algorithm);
            si.add_set_of(der::context_constructed(0), [&](der::Builder& attributes) {
              for (const Bytes& attribute : parts.signed_attributes) attributes.add_raw(attribute);
            });
            si.add_raw(parts.signature_algorithm);
            si.add_octet_string(parts.signature);
          });
        });
      });
    });
  });
  return out.take();
}

// The signed attributes as they are signed: under a SET tag, in DER order
// (put_together writes them in that order too).
Bytes attributes_to_sign(const SignedDataParts& parts) {
  der::Builder set;
  set.add_set_of([&](der::Builder& attributes) {
    for (const Bytes& attribute : parts.signed_attributes) attributes.add_raw(attribute);
  });
  return set.take();
}

Bytes algorithm(const char* dotted, bool null_parameters = false) {
  der::Builder b;
  b.add_sequence([&](der::Builder& alg) {
    alg.add_oid(dotted);
    if (null_parameters) alg.add_null();
  });
  return b.take();
}

// The digest algorithm and the messageDigest attribute changed to `kind`
// over `covered`.
void use_digest(SignedDataParts& parts, crypto::DigestKind kind, const Bytes& covered) {
  parts.digest_algorithm = algorithm(crypto::digest_oid(kind));
  for (Bytes& attribute : parts.signed_attributes) {
    der::Reader reader(attribute), body;
    std::string type;
    if (!reader.read(der::kSequence, &body) || !body.read_oid_text(&type) || type != oid::kMessageDigest) continue;
    der::Builder b;
    b.add_sequence([&](der::Builder& attr) {
      attr.add_oid(oid::kMessageDigest);
      attr.add_set_of([&](der::Builder& values) { values.add_octet_string(crypto::digest(kind, covered)); });
    });
    attribute = b.take();
  }
}

// A signed PDF from two phases, with what is needed to change its value.
struct TwoPhaseSignature {
  Bytes pdf;
  SignaturePlaceholder placeholder;
  LastSignature last;

  // The PDF with `change` made to its SignedData, written over the old one.
  Bytes changed(const std::function<void(SignedDataParts&)>& change) const {
    SignedDataParts parts = take_apart(last.cms);
    change(parts);
    Bytes out = pdf;
    const Result<void> written = write_contents(out, 0, placeholder, put_together(parts));
    EXPECT_TRUE(written.ok()) << written.message();
    return out;
  }
};

TwoPhaseSignature two_phase(const char* certificates, const char* options, const char* key,
                            const char* pkeyutl_arguments) {
  auto begun = begin_signature(make_pdf({}), read_file(signer_file(certificates)), options);
  EXPECT_TRUE(begun.ok()) << begun.message();
  if (!begun.ok()) return {};
  auto state = decode_signing_state(begun->state);
  EXPECT_TRUE(state.ok()) << state.message();
  auto finished = finish_signature(begun->state, pkeyutl_sign(key, begun->to_sign, pkeyutl_arguments), "{}");
  EXPECT_TRUE(finished.ok()) << finished.message();
  if (!state.ok() || !finished.ok()) return {};
  TwoPhaseSignature out{finished->joined(), state->placeholder, {}};
  out.last = last_signature(out.pdf);
  return out;
}

json our_entry(const Bytes& pdf) {
  auto report = verify_pdf(pdf, json{{"trust", json::array({std::string(as_text(read_pki("root.pem")))})}}.dump());
  EXPECT_TRUE(report.ok()) << report.message();
  return report.ok() ? json::parse(*report)["signatures"].back() : json();
}

enum class Pyhanko { kPasses, kFails, kNotAsked };

struct Case {
  const char* name;
  Bytes pdf;
  const char* verdict;
  bool intact;
  const char* integrity_key;  // integrity's key that holds `problem`; "" when none
  const char* problem;        // one of the entry's problems, exactly; "" for none
  Pyhanko pyhanko;
};

void expect_judged(const Case& c) {
  SCOPED_TRACE(c.name);
  const json entry = our_entry(c.pdf);
  EXPECT_EQ(entry["verdict"], c.verdict) << entry.dump(2);
  EXPECT_EQ(entry["integrity"]["intact"], c.intact) << entry.dump(2);
  for (const char* key : {"algorithm_problem", "format_problem"}) {
    if (std::string(key) == c.integrity_key) {
      EXPECT_EQ(entry["integrity"].value(key, ""), c.problem) << entry.dump(2);
    } else {
      EXPECT_FALSE(entry["integrity"].contains(key)) << entry.dump(2);
    }
  }
  const std::vector<std::string> problems = entry["problems"];
  if (*c.problem != '\0') {
    EXPECT_NE(std::find(problems.begin(), problems.end(), c.problem), problems.end()) << entry.dump(2);
  } else {
    EXPECT_TRUE(problems.empty()) << entry.dump(2);
  }
  if (c.pyhanko == Pyhanko::kNotAsked) return;
  const PyhankoCheck pyhanko = pyhanko_check(c.pdf, {.trust_pem_path = pki_path("root.pem")});
  if (pyhanko.skipped) return;
  EXPECT_EQ(pyhanko.passed(), c.pyhanko == Pyhanko::kPasses) << pyhanko.output;
}

// RFC 8419 fixes EdDSA's message digest (SHA-512 for Ed25519, SHAKE256 with
// 64 bytes for Ed448). A real signature over attributes that name another
// digest is no forgery, but is not acceptable: intact, invalid, and the
// reason in integrity.algorithm_problem, as pyHanko fails it on its
// algorithm constraints.
TEST(VerifyCmsSignature, EdDsaWithAnotherMessageDigest) {
  const struct {
    const char* name;
    const char* certificates;
    const char* key;
    crypto::DigestKind digest;
    const char* problem;
  } rows[] = {
      {"Ed448 with SHA-512", "ed448.pem", "ed448.key", crypto::DigestKind::kSha512,
       "Ed448 signatures use SHAKE256 as message digest, not sha512"},
      {"Ed25519 with SHA-256", "ed25519.pem", "ed25519.key", crypto::DigestKind::kSha256,
       "Ed25519 signatures use SHA-512 as message digest, not sha256"},
  };
  for (const auto& row : rows) {
    const TwoPhaseSignature base = two_phase(row.certificates, R"({"to_sign":"attributes"})", row.key, "-rawin");
    expect_judged({"the signature as made", base.pdf, "valid", true, "", "", Pyhanko::kPasses});
    const Bytes other_digest = base.changed([&](SignedDataParts& parts) {
      use_digest(parts, row.digest, base.last.covered);
      parts.signature = pkeyutl_sign(row.key, attributes_to_sign(parts), "-rawin");
    });
    expect_judged({row.name, other_digest, "invalid", true, "algorithm_problem", row.problem, Pyhanko::kFails});
  }
}

// The SignedData of a detached sub-filter carries no content: one that
// does is a format failure (pyHanko's "detached signatures should not have
// encapsulated data"), however well its value verifies. A signature
// algorithm named as the digest algorithm is read as its digest and said.
TEST(VerifyCmsSignature, FormatFaults) {
  const TwoPhaseSignature rsa = two_phase("rsa.pem", "{}", "rsa.key", "-pkeyopt digest:sha256");
  const Case cases[] = {
      {"encapsulated content in a detached signature",
       rsa.changed([](SignedDataParts& parts) { parts.content = to_bytes(as_bytes("other content")); }), "invalid",
       true, "format_problem",
       "the SignedData carries encapsulated content, which a detached signature may not", Pyhanko::kFails},
      {"sha256WithRSAEncryption as the digest algorithm",
       rsa.changed([](SignedDataParts& parts) { parts.digest_algorithm = algorithm("1.2.840.113549.1.1.11", true); }),
       "valid", true, "",
       "the digest algorithm is given as the signature algorithm rsa-sha256; its digest sha256 is used",
       Pyhanko::kNotAsked},
  };
  for (const Case& c : cases) expect_judged(c);
}

// BSI TR-03111's ecdsa-plain-SHA* identifiers carry r||s as the value; it
// verifies once it is an ECDSA-Sig-Value again, with the digest the
// identifier names. pyHanko does not know these identifiers ("Signature
// algorithm not known"), so only our verdict is asked.
TEST(VerifyCmsSignature, PlainEcdsaValues) {
  const TwoPhaseSignature ecdsa =
      two_phase("p256.pem", R"({"to_sign":"attributes"})", "p256.key", "-rawin -digest sha256");
  const auto plain = [&](char arc, bool changed) {
    return ecdsa.changed([&](SignedDataParts& parts) {
      parts.signature_algorithm = algorithm((std::string(oid::kEcdsaPlainSignatures) + "." + arc).c_str());
      parts.signature = raw_ecdsa(parts.signature, 32);
      if (changed) parts.signature.back() ^= 0x01;
    });
  };
  const Bytes good = plain('3', false);
  const char* kDoesNotVerify = "the signature value does not verify: bad signature";
  const Case cases[] = {
      {"ecdsa-plain-SHA256", good, "valid", true, "", "", Pyhanko::kNotAsked},
      {"r||s changed", plain('3', true), "invalid", false, "", kDoesNotVerify, Pyhanko::kNotAsked},
      {"ecdsa-plain-SHA384 over a SHA-256 value", plain('4', false), "invalid", false, "", kDoesNotVerify,
       Pyhanko::kNotAsked},
  };
  for (const Case& c : cases) expect_judged(c);
  EXPECT_EQ(our_entry(good)["signature_algorithm"], "ecdsa-plain-sha256");
}

}  // namespace
}  // namespace ovlix
