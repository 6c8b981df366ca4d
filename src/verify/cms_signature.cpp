#include "verify/cms_signature.h"

#include <cctype>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "der/oids.h"
#include "cms/parsed_cms.h"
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
  for (unsigned tag = 0; tag < 2; ++tag) {
    der::Reader wrapped, items;
    if (!archival.read(der::context_constructed(tag), &wrapped)) continue;
    if (!wrapped.read(der::kSequence, &items)) continue;
    while (!items.empty()) {
      ByteView whole;
      if (!items.read_any(nullptr, nullptr, &whole)) break;
      (tag == 0 ? out.crls : out.ocsp_responses).push_back(to_bytes(whole));
    }
  }
}

std::string algorithm_name(const X509_ALGOR* algorithm) {
  if (algorithm == nullptr) return "";
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  const int nid = OBJ_obj2nid(object);
  if (nid != NID_undef) {
    std::string name = OBJ_nid2sn(nid);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }
  char dotted[128];
  OBJ_obj2txt(dotted, sizeof dotted, object, 1);
  return dotted;
}

bool is_eddsa(EVP_PKEY* key) {
  return key != nullptr && (EVP_PKEY_is_a(key, "ED25519") || EVP_PKEY_is_a(key, "ED448"));
}

// OpenSSL 3.0's CMS_SignerInfo_verify hands the digest's name to
// EVP_DigestVerifyInit, which EdDSA keys refuse ("invalid digest"). EdDSA
// signs the signed attributes' encoding itself (RFC 8419), so it is checked
// here in one step, over the attributes in their order in the file under a
// SET tag, which is what the signer signed.
bool eddsa_attributes_verify(CMS_SignerInfo* si, EVP_PKEY* key) {
  bool encoded = true;
  der::Builder builder;
  builder.add(der::kSet, [&](der::Builder& set) {
    for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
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
  const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(si);
  if (!encoded || signature == nullptr) return false;
  crypto::MdCtxPtr ctx(EVP_MD_CTX_new());
  const Bytes& tbs = builder.bytes();
  return ctx && EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key, nullptr) == 1 &&
         EVP_DigestVerify(ctx.get(), signature->data, static_cast<size_t>(signature->length), tbs.data(),
                          tbs.size()) == 1;
}

void check_integrity(CMS_ContentInfo* cms, CMS_SignerInfo* si, const ByteParts& signed_bytes,
                     bool sha1_content, CmsCheck& out) {
  X509_ALGOR* digest_algorithm = nullptr;
  X509_ALGOR* signature_algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_algorithm, &signature_algorithm);
  out.digest_algorithm = algorithm_name(digest_algorithm);
  out.signature_algorithm = algorithm_name(signature_algorithm);
  const EVP_MD* md = EVP_get_digestbyname(out.digest_algorithm.c_str());
  if (md == nullptr) {
    out.integrity_problem = "unsupported digest algorithm " + out.digest_algorithm;
    return;
  }
  // What the messageDigest attribute must match: the signed bytes, or for
  // adbe.pkcs7.sha1 the encapsulated SHA-1 digest of them.
  ByteParts digested = signed_bytes;
  if (sha1_content) {
    if (!out.encapsulated) {
      out.integrity_problem = "no encapsulated digest";
      return;
    }
    const Bytes sha1 = crypto::digest(crypto::DigestKind::kSha1, signed_bytes);
    if (sha1 != *out.encapsulated) {
      out.integrity_problem = "the encapsulated SHA-1 digest does not match the signed bytes";
      return;
    }
    digested = {ByteView(*out.encapsulated)};
  }
  if (CMS_signed_get_attr_count(si) > 0) {
    ASN1_OBJECT* md_oid = OBJ_nid2obj(NID_pkcs9_messageDigest);
    auto* claimed = static_cast<ASN1_OCTET_STRING*>(
        CMS_signed_get0_data_by_OBJ(si, md_oid, -3, V_ASN1_OCTET_STRING));
    const Bytes actual = crypto::digest(md, digested);
    out.digest_matches = claimed != nullptr && !actual.empty() &&
                         Bytes(claimed->data, claimed->data + claimed->length) == actual;
    if (!out.digest_matches) out.integrity_problem = "the digest of the signed bytes does not match";
    EVP_PKEY* key = out.signer ? X509_get0_pubkey(out.signer.get()) : nullptr;
    out.signature_valid = out.signer && (is_eddsa(key) ? eddsa_attributes_verify(si, key) : CMS_SignerInfo_verify(si) == 1);
    if (!out.signature_valid && out.integrity_problem.empty()) {
      out.integrity_problem = "the signature value does not verify: " + openssl_reason("bad signature");
    }
    ERR_clear_error();
    return;
  }
  // No signed attributes: the signature is over the content itself, which
  // CMS_verify checks in one step.
  Bytes joined;
  for (ByteView part : digested) joined.insert(joined.end(), part.begin(), part.end());
  BioPtr content = read_only_bio(joined);
  const unsigned flags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY;
  const bool ok = CMS_verify(cms, nullptr, nullptr, sha1_content ? nullptr : content.get(), nullptr, flags) == 1;
  out.digest_matches = out.signature_valid = ok;
  if (!ok) out.integrity_problem = "the signature does not verify: " + openssl_reason("bad signature");
}

}  // namespace

ByteView der_value(ByteView contents) {
  der::Reader reader(contents);
  ByteView whole;
  if (!reader.read_any(nullptr, nullptr, &whole)) return contents;
  return whole;
}

CmsCheck check_cms(ByteView contents, const ByteParts& signed_bytes, bool sha1_content) {
  crypto::CryptoScope scope;
  CmsCheck out;
  std::optional<ParsedCms> cms = ParsedCms::open(contents);
  if (!cms) {
    out.certificates.reset(sk_X509_new_null());
    out.error = "the signature value is not a CMS SignedData";
    return out;
  }
  if (cms->signer_count() != 1) {
    out.certificates.reset(sk_X509_new_null());
    out.error = "the signature value holds " + std::to_string(cms->signer_count()) + " signers";
    return out;
  }
  CMS_SignerInfo* si = cms->first_signer();
  out.certificates = cms->certificates();
  if (X509* signer = cms->signer_certificate(si); signer != nullptr) {
    X509_up_ref(signer);
    out.signer.reset(signer);
  }
  out.encapsulated = cms->encapsulated();
  if (!out.signer) out.integrity_problem = "the signer's certificate is not in the signature";

  if (const ASN1_TIME* time = signing_time(si)) out.signing_time = time_seconds(time);
  out.signing_certificate_attribute = signed_attribute_value(si, oid::kSigningCertificate).has_value() ||
                                      signed_attribute_value(si, oid::kSigningCertificateV2).has_value();
  if (auto value = signed_attribute_value(si, oid::kAdobeRevocationInfo)) read_revocation_attribute(*value, out);
  out.timestamp_token = embedded_timestamp_token(si);
  if (ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si); value != nullptr) {
    out.signature_value.assign(value->data, value->data + value->length);
  }
  if (out.signer) check_integrity(cms->get(), si, signed_bytes, sha1_content, out);
  ERR_clear_error();
  return out;
}

}  // namespace ovlix::verify
