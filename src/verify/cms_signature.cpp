/*
 * Opens one CMS SignedData, gathers what it carries and decides whether its single signer signed
 * the given bytes. check_cms fills a CmsCheck step by step and hands it to check_integrity once
 * the signer's certificate is known. With signed attributes the check has two links, content to
 * messageDigest and attributes to signature value; without them the signature covers the content
 * directly. OpenSSL verifies the usual algorithms, while EdDSA and plain ECDSA go through
 * own_value_verifies. Failures are recorded in the result as text, and the certificate's trust is
 * not judged here.
 */
#include "verify/cms_signature.h"

#include <cctype>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "der/oids.h"
#include "cms/parsed_cms.h"
#include "crypto/ecdsa_value.h"
#include "crypto/openssl_support.h"
#include "der/der.h"

namespace ovlix::verify {
namespace {

// RevocationInfoArchival ::= SEQUENCE { crl [0] EXPLICIT SEQUENCE OF CRL,
// ocsp [1] EXPLICIT SEQUENCE OF OCSPResponse, otherRevInfo [2] ... }
void read_revocation_attribute(ByteView value, CmsCheck& out) {
  der::Reader outer(value);
  der::Reader archival;
  if (!outer.read(der::kSequence, &archival)) return;
  // Tag 0 holds the CRLs and tag 1 the OCSP responses. Either may be absent, so a failed read
  // moves on to the next tag instead of ending the function.
  for (unsigned tag = 0; tag < 2; ++tag) {
    der::Reader wrapped, items;
    if (!archival.read(der::context_constructed(tag), &wrapped)) continue;
    if (!wrapped.read(der::kSequence, &items)) continue;
    while (!items.empty()) {
      ByteView whole;
      // A malformed element ends its own list; the elements read before it are kept.
      if (!items.read_any(nullptr, nullptr, &whole)) break;
      (tag == 0 ? out.crls : out.ocsp_responses).push_back(to_bytes(whole));
    }
  }
}

std::string lower_case(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string algorithm_name(const X509_ALGOR* algorithm) {
  if (algorithm == nullptr) return "";
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  const int nid = OBJ_obj2nid(object);
  if (nid != NID_undef) return lower_case(OBJ_nid2sn(nid));
  // An algorithm without an OpenSSL name is reported by its dotted OID.
  char dotted[128];
  OBJ_obj2txt(dotted, sizeof dotted, object, 1);
  return dotted;
}

// A BSI TR-03111 plain-ECDSA signature algorithm: the digest its arc names
// and the name the report gives it. OpenSSL knows none of them.
struct PlainEcdsa {
  const char* digest;
  const char* name;
};

std::optional<PlainEcdsa> plain_ecdsa(const X509_ALGOR* algorithm) {
  // In the order of the OID's last arc, 1 to 6, because the arc is the index: arc 3 picks
  // kArcs[2], SHA256. Reordering the entries would verify with the wrong digest.
  static constexpr PlainEcdsa kArcs[] = {
      {"SHA1", "ecdsa-plain-sha1"},     {"SHA224", "ecdsa-plain-sha224"}, {"SHA256", "ecdsa-plain-sha256"},
      {"SHA384", "ecdsa-plain-sha384"}, {"SHA512", "ecdsa-plain-sha512"}, {"RIPEMD160", "ecdsa-plain-ripemd160"}};
  const ASN1_OBJECT* object = nullptr;
  if (algorithm != nullptr) X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  char dotted[128];
  if (object == nullptr || OBJ_obj2txt(dotted, sizeof dotted, object, 1) <= 0) return std::nullopt;
  const std::string_view text(dotted), arcs(oid::kEcdsaPlainSignatures);
  // Exactly a dot and one character may follow the common prefix. Longer OIDs and others that
  // merely begin alike are refused.
  if (text.size() != arcs.size() + 2 || text.substr(0, arcs.size()) != arcs || text[arcs.size()] != '.') {
    return std::nullopt;
  }
  const char arc = text.back();
  if (arc < '1' || arc > '6') return std::nullopt;
  return kArcs[arc - '1'];
}

bool is_eddsa(EVP_PKEY* key) {
  // Accepts null, so check_integrity can ask before it knows that the certificate's key could be
  // read.
  return key != nullptr && (EVP_PKEY_is_a(key, "ED25519") || EVP_PKEY_is_a(key, "ED448"));
}

// RFC 8419 fixes the message digest of each EdDSA scheme.
std::string eddsa_digest_problem(EVP_PKEY* key, int digest_nid, const std::string& digest_name) {
  if (EVP_PKEY_is_a(key, "ED25519") && digest_nid != NID_sha512) {
    return "Ed25519 signatures use SHA-512 as message digest, not " + digest_name;
  }
  if (EVP_PKEY_is_a(key, "ED448") && digest_nid != NID_shake256) {
    return "Ed448 signatures use SHAKE256 as message digest, not " + digest_name;
  }
  return "";
}

// The digest of `parts` with the digest algorithm `nid`. SHAKE256 gives the
// 64 bytes that CMS fixes for it (RFC 8419, RFC 8702), not OpenSSL's
// default of 32; empty when OpenSSL has no such digest.
Bytes content_digest(int nid, const ByteParts& parts) {
  // Handled before the lookup by NID because the output length differs from OpenSSL's default.
  if (nid == NID_shake256) return crypto::digest(crypto::DigestKind::kShake256, parts);
  const EVP_MD* md = EVP_get_digestbynid(nid);
  return md == nullptr ? Bytes() : crypto::digest(md, parts);
}

// The signed attributes as the signer signed them: in their order in the
// file, under a SET tag. Nothing when one does not encode.
std::optional<Bytes> signed_attributes_der(CMS_SignerInfo* si) {
  bool encoded = true;
  der::Builder builder;
  // The SignerInfo stores the attributes under an implicit [0] tag, but CMS has the signature
  // computed over the SET OF encoding, so the tag must be this one.
  builder.add(der::kSet, [&](der::Builder& set) {
    for (int i = 0; i < CMS_signed_get_attr_count(si) && encoded; ++i) {
      unsigned char* der = nullptr;
      const int n = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(si, i), &der);
      if (n <= 0) {
        encoded = false;
        return;
      }
      set.add_raw(ByteView(der, static_cast<size_t>(n)));
      OPENSSL_free(der);
    }
  });
  // A partly built set is dropped: verifying over fewer attributes than were signed would give a
  // misleading result.
  if (!encoded) return std::nullopt;
  return builder.take();
}

// `md` is null for EdDSA, which hashes the message itself.
bool value_verifies(EVP_PKEY* key, const char* md, ByteView value, ByteView message) {
  crypto::MdCtxPtr ctx(EVP_MD_CTX_new());
  // Both calls must return exactly 1, since OpenSSL also reports errors as 0 or negative values.
  return ctx && EVP_DigestVerifyInit_ex(ctx.get(), nullptr, md, nullptr, nullptr, key, nullptr) == 1 &&
         EVP_DigestVerify(ctx.get(), value.data(), value.size(), message.data(), message.size()) == 1;
}

// The signer's value over `message` (the signed attributes, or the content
// when there are none), for what OpenSSL's CMS verifier cannot check:
// EdDSA, whose digest name OpenSSL 3.0's verifier hands on and EdDSA keys
// refuse ("invalid digest"), and plain ECDSA, whose r||s value becomes an
// ECDSA-Sig-Value first.
bool own_value_verifies(CMS_SignerInfo* si, EVP_PKEY* key, const std::optional<PlainEcdsa>& plain,
                        ByteView message) {
  const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(si);
  if (signature == nullptr) return false;
  const ByteView value(signature->data, static_cast<size_t>(signature->length));
  // Without a plain-ECDSA algorithm the caller has come here for EdDSA, hence the null digest
  // name.
  if (!plain) return value_verifies(key, nullptr, value, message);
  // The algorithm identifier comes from the signature and the key from the certificate, so the two
  // can disagree.
  if (!EVP_PKEY_is_a(key, "EC")) return false;
  const std::optional<Bytes> der = crypto::ecdsa_der_from_raw(value);
  return der && value_verifies(key, plain->digest, *der, message);
}

void check_integrity(CMS_ContentInfo* cms, CMS_SignerInfo* si, const ByteParts& signed_bytes,
                     Encapsulation encapsulation, CmsCheck& out) {
  X509_ALGOR* digest_algorithm = nullptr;
  X509_ALGOR* signature_algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_algorithm, &signature_algorithm);
  const std::optional<PlainEcdsa> plain = plain_ecdsa(signature_algorithm);
  out.digest_algorithm = algorithm_name(digest_algorithm);
  out.signature_algorithm = plain ? plain->name : algorithm_name(signature_algorithm);
  const ASN1_OBJECT* digest_object = nullptr;
  X509_ALGOR_get0(&digest_object, nullptr, nullptr, digest_algorithm);
  int digest_nid = OBJ_obj2nid(digest_object);
  // Some signers name the signature algorithm (sha256WithRSAEncryption)
  // where the digest algorithm belongs; its digest is what they meant.
  if (int named = NID_undef; OBJ_find_sigid_algs(digest_nid, &named, nullptr) == 1 && named != NID_undef) {
    // For sha256WithRSAEncryption the note names rsa-sha256 as given and sha256 as used.
    // out.digest_algorithm keeps the name as given; only digest_nid changes.
    out.format_note = "the digest algorithm is given as the signature algorithm " + out.digest_algorithm +
                      "; its digest " + lower_case(OBJ_nid2sn(named)) + " is used";
    digest_nid = named;
  }
  // SHAKE256 is exempt from the lookup because content_digest computes it by its own route.
  if (digest_nid == NID_undef || (digest_nid != NID_shake256 && EVP_get_digestbynid(digest_nid) == nullptr)) {
    out.integrity_problem = "unsupported digest algorithm " + out.digest_algorithm;
    return;
  }
  EVP_PKEY* key = X509_get0_pubkey(out.signer.get());
  // Kept apart from integrity_problem and no reason to stop: the value is still verified with the
  // digest that was named.
  if (key != nullptr) out.algorithm_problem = eddsa_digest_problem(key, digest_nid, out.digest_algorithm);
  const bool own_check = is_eddsa(key) || plain;
  // What the messageDigest attribute must match: the signed bytes, or for
  // adbe.pkcs7.sha1 the encapsulated SHA-1 digest of them.
  ByteParts digested = signed_bytes;
  if (encapsulation == Encapsulation::kSha1Digest) {
    if (!out.encapsulated) {
      out.integrity_problem = "no encapsulated digest";
      return;
    }
    // Ties the signed bytes to the encapsulated digest. The rest of the function only ties that
    // digest to the signature, so without this step the file's bytes would go unchecked.
    const Bytes sha1 = crypto::digest(crypto::DigestKind::kSha1, signed_bytes);
    if (sha1 != *out.encapsulated) {
      out.integrity_problem = "the encapsulated SHA-1 digest does not match the signed bytes";
      return;
    }
    // From here on the 20 digest bytes stand for the content. This is a view into
    // out.encapsulated, which must stay unchanged until the end of the function.
    digested = {ByteView(*out.encapsulated)};
  }
  if (CMS_signed_get_attr_count(si) > 0) {
    ASN1_OBJECT* md_oid = OBJ_nid2obj(NID_pkcs9_messageDigest);
    // With -3 OpenSSL returns null unless the attribute occurs once and has a single value, so an
    // ambiguous messageDigest counts as a mismatch.
    auto* claimed = static_cast<ASN1_OCTET_STRING*>(
        CMS_signed_get0_data_by_OBJ(si, md_oid, -3, V_ASN1_OCTET_STRING));
    const Bytes actual = content_digest(digest_nid, digested);
    // The test for an empty digest matters: a failed computation would otherwise equal a
    // messageDigest of zero length.
    out.digest_matches = claimed != nullptr && !actual.empty() &&
                         Bytes(claimed->data, claimed->data + claimed->length) == actual;
    if (!out.digest_matches) out.integrity_problem = "the digest of the signed bytes does not match";
    if (own_check) {
      const std::optional<Bytes> attributes = signed_attributes_der(si);
      out.signature_valid = key != nullptr && attributes && own_value_verifies(si, key, plain, *attributes);
    } else {
      // This call covers the signed attributes only. The content is bound to them by the
      // messageDigest comparison above, so both flags are needed for an intact signature.
      out.signature_valid = CMS_SignerInfo_verify(si) == 1;
    }
    // A digest mismatch found earlier keeps its message; signature_valid still tells the second
    // failure.
    if (!out.signature_valid && out.integrity_problem.empty()) {
      out.integrity_problem = "the signature value does not verify: " + openssl_reason("bad signature");
    }
    // OpenSSL's error queue belongs to the thread, and entries left here would surface in a later,
    // unrelated call.
    ERR_clear_error();
    return;
  }
  // No signed attributes: the signature is over the content itself, which
  // CMS_verify checks in one step.
  Bytes joined;
  for (ByteView part : digested) joined.insert(joined.end(), part.begin(), part.end());
  bool ok = false;
  if (own_check) {
    ok = key != nullptr && own_value_verifies(si, key, plain, joined);
  } else {
    BioPtr content = read_only_bio(joined);
    // CMS_BINARY stops line-ending conversion, which would alter the signed bytes. The certificate
    // check is left out because only the signature is judged here.
    const unsigned flags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY;
    // For adbe.pkcs7.sha1 the content is already inside the SignedData, so none is passed as
    // detached content.
    const bool sha1_content = encapsulation == Encapsulation::kSha1Digest;
    ok = CMS_verify(cms, nullptr, nullptr, sha1_content ? nullptr : content.get(), nullptr, flags) == 1;
  }
  // One signature over the content answers both questions, so the two flags cannot differ on this
  // path.
  out.digest_matches = out.signature_valid = ok;
  if (!ok) out.integrity_problem = "the signature does not verify: " + openssl_reason("bad signature");
}

}  // namespace

ByteView der_value(ByteView contents) {
  der::Reader reader(contents);
  ByteView whole;
  // Contents that do not begin with a readable element come back whole, padding included.
  if (!reader.read_any(nullptr, nullptr, &whole)) return contents;
  return whole;
}

Encapsulation encapsulation_of(const std::string& sub_filter) {
  // The match is exact and case-sensitive. Any other name gives kUnstated, for which encapsulated
  // content is no format problem.
  if (sub_filter == "adbe.pkcs7.sha1") return Encapsulation::kSha1Digest;
  if (sub_filter == "adbe.pkcs7.detached" || sub_filter == "ETSI.CAdES.detached") return Encapsulation::kNone;
  return Encapsulation::kUnstated;
}

CmsCheck check_cms(ByteView contents, const ByteParts& signed_bytes, Encapsulation encapsulation) {
  crypto::CryptoScope scope;
  CmsCheck out;
  std::optional<ParsedCms> cms = ParsedCms::open(contents);
  if (!cms) {
    // Early returns leave an empty stack rather than null, so the certificates can be walked
    // without looking at the error first.
    out.certificates.reset(sk_X509_new_null());
    out.error = "the signature value is not a CMS SignedData";
    return out;
  }
  // None or several are refused, because the result has room for one signer's verdict only.
  if (cms->signer_count() != 1) {
    out.certificates.reset(sk_X509_new_null());
    out.error = "the signature value holds " + std::to_string(cms->signer_count()) + " signers";
    return out;
  }
  CMS_SignerInfo* si = cms->first_signer();
  out.certificates = cms->certificates();
  // The pointer is only lent by the ParsedCms, which ends with this function, so out.signer takes
  // a reference of its own.
  if (X509* signer = cms->signer_certificate(si); signer != nullptr) {
    X509_up_ref(signer);
    out.signer.reset(signer);
  }
  out.encapsulated = cms->encapsulated();
  // Checking goes on after this, so the report can give the integrity verdict beside the format
  // problem.
  if (encapsulation == Encapsulation::kNone && out.encapsulated) {
    out.format_problem = "the SignedData carries encapsulated content, which a detached signature may not";
  }
  if (!out.signer) out.integrity_problem = "the signer's certificate is not in the signature";

  if (const ASN1_TIME* time = signing_time(si)) out.signing_time = time_seconds(time);
  out.signing_certificate_attribute = signed_attribute_value(si, oid::kSigningCertificate).has_value() ||
                                      signed_attribute_value(si, oid::kSigningCertificateV2).has_value();
  if (auto value = signed_attribute_value(si, oid::kAdobeRevocationInfo)) read_revocation_attribute(*value, out);
  out.timestamp_token = embedded_timestamp_token(si);
  if (ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si); value != nullptr) {
    out.signature_value.assign(value->data, value->data + value->length);
  }
  // Without the certificate there is no key: both flags stay false, and the attributes read above
  // are still returned.
  if (out.signer) check_integrity(cms->get(), si, signed_bytes, encapsulation, out);
  ERR_clear_error();
  return out;
}

}  // namespace ovlix::verify
