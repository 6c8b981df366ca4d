#include "verify/cms_signature.h"

#include <cctype>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "crypto/openssl_support.h"
#include "der/der.h"

namespace ovlix::verify {
namespace {

constexpr const char* kRevocationAttribute = "1.2.840.113583.1.1.8";
constexpr const char* kSigningCertificate = "1.2.840.113549.1.9.16.2.12";
constexpr const char* kSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
constexpr const char* kTimestampToken = "1.2.840.113549.1.9.16.2.14";

ASN1_OBJECT* oid(const char* dotted) { return OBJ_txt2obj(dotted, 1); }

// The single value of an attribute, as DER of its ASN1_TYPE; nothing when absent.
std::optional<Bytes> attribute_value(X509_ATTRIBUTE* attribute) {
  if (attribute == nullptr || X509_ATTRIBUTE_count(attribute) < 1) return std::nullopt;
  ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
  unsigned char* der = nullptr;
  const int n = i2d_ASN1_TYPE(value, &der);
  if (n <= 0) return std::nullopt;
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

X509_ATTRIBUTE* signed_attribute(CMS_SignerInfo* si, const char* dotted) {
  ASN1_OBJECT* object = oid(dotted);
  const int at = CMS_signed_get_attr_by_OBJ(si, object, -1);
  ASN1_OBJECT_free(object);
  return at < 0 ? nullptr : CMS_signed_get_attr(si, at);
}

X509_ATTRIBUTE* unsigned_attribute(CMS_SignerInfo* si, const char* dotted) {
  ASN1_OBJECT* object = oid(dotted);
  const int at = CMS_unsigned_get_attr_by_OBJ(si, object, -1);
  ASN1_OBJECT_free(object);
  return at < 0 ? nullptr : CMS_unsigned_get_attr(si, at);
}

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

Bytes digest_of(const EVP_MD* md, const ByteParts& parts) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
  for (ByteView part : parts) ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &n) == 1;
  EVP_MD_CTX_free(ctx);
  out.resize(ok ? n : 0);
  return out;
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
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const Bytes& tbs = builder.bytes();
  const bool ok = ctx != nullptr && EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, key, nullptr) == 1 &&
                  EVP_DigestVerify(ctx, signature->data, static_cast<size_t>(signature->length), tbs.data(),
                                   tbs.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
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
    const Bytes sha1 = digest_of(EVP_sha1(), signed_bytes);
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
    const Bytes actual = digest_of(md, digested);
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
  out.certificates.reset(sk_X509_new_null());
  const unsigned char* p = contents.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(contents.size())));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    out.error = "the signature value is not a CMS SignedData";
    ERR_clear_error();
    return out;
  }
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (sk_CMS_SignerInfo_num(signers) != 1) {
    out.error = "the signature value holds " + std::to_string(sk_CMS_SignerInfo_num(signers)) + " signers";
    return out;
  }
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
  out.certificates.reset(CMS_get1_certs(cms.get()));
  if (!out.certificates) out.certificates.reset(sk_X509_new_null());
  CMS_set1_signers_certs(cms.get(), out.certificates.get(), 0);
  ERR_clear_error();
  X509* signer = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, &signer, nullptr, nullptr);
  if (signer != nullptr) {
    X509_up_ref(signer);
    out.signer.reset(signer);
  }
  if (ASN1_OCTET_STRING** content = CMS_get0_content(cms.get()); content != nullptr && *content != nullptr) {
    out.encapsulated = Bytes((*content)->data, (*content)->data + (*content)->length);
  }
  if (!out.signer) out.integrity_problem = "the signer's certificate is not in the signature";

  const int time_at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
  if (time_at >= 0) {
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, time_at), 0);
    if (value != nullptr && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME)) {
      out.signing_time = time_seconds(value->value.utctime);
    }
  }
  out.signing_certificate_attribute = signed_attribute(si, kSigningCertificate) != nullptr ||
                                      signed_attribute(si, kSigningCertificateV2) != nullptr;
  if (auto value = attribute_value(signed_attribute(si, kRevocationAttribute))) {
    read_revocation_attribute(*value, out);
  }
  if (auto token = attribute_value(unsigned_attribute(si, kTimestampToken))) out.timestamp_token = *token;
  if (ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si); value != nullptr) {
    out.signature_value.assign(value->data, value->data + value->length);
  }
  if (out.signer) check_integrity(cms.get(), si, signed_bytes, sha1_content, out);
  ERR_clear_error();
  return out;
}

}  // namespace ovlix::verify
