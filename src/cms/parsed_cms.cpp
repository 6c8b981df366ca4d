/*
 * Opens a SignedData with OpenSSL's CMS parser and hands out its signers, attributes, certificates
 * and timestamp data. ParsedCms owns the parsed structure; TimestampToken takes over a ParsedCms
 * and adds the TSTInfo decoded from its content. Raw pointers and views returned here point into
 * those structures and are valid only while the owner lives, whereas Bytes and strings are copies.
 */
#include "cms/parsed_cms.h"

#include <algorithm>
#include <climits>

#include <openssl/err.h>
#include <openssl/objects.h>

#include "der/oids.h"
#include "crypto/openssl_support.h"

namespace ovlix {
namespace {

X509_ATTRIBUTE* signed_attribute(CMS_SignerInfo* signer, const char* oid) {
  // The 1 accepts dotted text only, and the -1 below starts the search at the first attribute.
  ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
  const int at = CMS_signed_get_attr_by_OBJ(signer, object, -1);
  ASN1_OBJECT_free(object);
  return at < 0 ? nullptr : CMS_signed_get_attr(signer, at);
}

X509_ATTRIBUTE* unsigned_attribute(CMS_SignerInfo* signer, const char* oid) {
  ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
  const int at = CMS_unsigned_get_attr_by_OBJ(signer, object, -1);
  ASN1_OBJECT_free(object);
  return at < 0 ? nullptr : CMS_unsigned_get_attr(signer, at);
}

// Accepts the null of an attribute that was not found, so the callers need no check of their own.
std::optional<Bytes> first_value(X509_ATTRIBUTE* attribute) {
  if (attribute == nullptr || X509_ATTRIBUTE_count(attribute) < 1) return std::nullopt;
  unsigned char* der = nullptr;
  // With a null der OpenSSL allocates the buffer, which is copied and then released with
  // OPENSSL_free. The result includes the value's tag and length.
  const int n = i2d_ASN1_TYPE(X509_ATTRIBUTE_get0_type(attribute, 0), &der);
  if (n <= 0) return std::nullopt;
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::optional<ParsedCms> ParsedCms::open(ByteView bytes, size_t* used) {
  // d2i takes its length as a long, so a larger input has to be refused before the cast.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(LONG_MAX)) return std::nullopt;
  const unsigned char* p = bytes.data();
  crypto::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    ERR_clear_error();
    return std::nullopt;
  }
  // d2i has moved p past the ContentInfo: one of 1200 bytes at the start of an 8192-byte input
  // gives 1200.
  if (used != nullptr) *used = static_cast<size_t>(p - bytes.data());
  return ParsedCms(std::move(cms));
}

int ParsedCms::signer_count() const { return sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms_.get())); }

CMS_SignerInfo* ParsedCms::first_signer() const {
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms_.get());
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) < 1) return nullptr;
  return sk_CMS_SignerInfo_value(signers, 0);
}

crypto::X509StackPtr ParsedCms::certificates() const {
  crypto::X509StackPtr certificates(CMS_get1_certs(cms_.get()));
  // OpenSSL can give null when there are no certificates; callers get an empty stack to walk
  // instead.
  if (!certificates) certificates.reset(sk_X509_new_null());
  return certificates;
}

X509* ParsedCms::signer_certificate(CMS_SignerInfo* signer) const {
  // Looks among the CMS's own certificates for those of its signers and stores each match in the
  // SignerInfo, so this const method does change the underlying CMS. A signer without a match is
  // no error here, hence the cleared queue.
  CMS_set1_signers_certs(cms_.get(), nullptr, 0);
  ERR_clear_error();
  X509* certificate = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, &certificate, nullptr, nullptr);
  return certificate;
}

std::optional<Bytes> ParsedCms::encapsulated() const {
  ASN1_OCTET_STRING** content = CMS_get0_content(cms_.get());
  // A detached signature has the slot for the content but a null pointer in it.
  if (content == nullptr || *content == nullptr) return std::nullopt;
  return Bytes((*content)->data, (*content)->data + (*content)->length);
}

std::optional<Bytes> signed_attribute_value(CMS_SignerInfo* signer, const char* oid) {
  return first_value(signed_attribute(signer, oid));
}

std::optional<Bytes> unsigned_attribute_value(CMS_SignerInfo* signer, const char* oid) {
  return first_value(unsigned_attribute(signer, oid));
}

const ASN1_TIME* signing_time(CMS_SignerInfo* signer) {
  const int at = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
  if (at < 0) return nullptr;
  const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, at), 0);
  // An attribute without values gives null here, and a value that is not a time is treated as
  // absent.
  if (value == nullptr || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME)) return nullptr;
  // Both time types are the same string structure behind a union, so this member serves for
  // GeneralizedTime as well.
  return value->value.utctime;
}

std::optional<Bytes> embedded_timestamp_token(CMS_SignerInfo* signer) {
  return unsigned_attribute_value(signer, oid::kTimeStampToken);
}

Result<TimestampToken> TimestampToken::open(ByteView bytes) {
  std::optional<ParsedCms> cms = ParsedCms::open(bytes);
  if (!cms) return make_error("not a ContentInfo of SignedData");
  return of(std::move(*cms));
}

Result<TimestampToken> TimestampToken::of(ParsedCms cms) {
  // The content type is checked first, so that other content is not decoded as a TSTInfo.
  if (OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_id_smime_ct_TSTInfo) {
    return make_error("no TSTInfo content");
  }
  ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
  if (content == nullptr || *content == nullptr) return make_error("no TSTInfo content");
  const unsigned char* p = ASN1_STRING_get0_data(*content);
  crypto::TstInfoPtr info(d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(*content)));
  if (!info) {
    ERR_clear_error();
    return make_error("malformed TSTInfo");
  }
  return TimestampToken(std::move(cms), std::move(info));
}

const ASN1_GENERALIZEDTIME* TimestampToken::gen_time() const { return TS_TST_INFO_get_time(info_.get()); }

std::string TimestampToken::imprint_algorithm() const {
  const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info_.get()));
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  char dotted[128];
  // The 1 asks for digits: SHA-256 gives "2.16.840.1.101.3.4.2.1" here, where stamps() with its 0
  // gets "sha256".
  if (object == nullptr || OBJ_obj2txt(dotted, sizeof dotted, object, 1) <= 0) return "";
  return dotted;
}

ByteView TimestampToken::imprint() const {
  const ASN1_OCTET_STRING* hashed = TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info_.get()));
  if (hashed == nullptr) return {};
  return ByteView(ASN1_STRING_get0_data(hashed), static_cast<size_t>(ASN1_STRING_length(hashed)));
}

bool TimestampToken::stamps(const ByteParts& data) const {
  if (TS_TST_INFO_get_version(info_.get()) != 1) return false;
  const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info_.get()));
  const ASN1_OBJECT* object = nullptr;
  int parameter_type = V_ASN1_UNDEF;
  X509_ALGOR_get0(&object, &parameter_type, nullptr, algorithm);
  if (object == nullptr || (parameter_type != V_ASN1_UNDEF && parameter_type != V_ASN1_NULL)) return false;
  char name[128];
  if (OBJ_obj2txt(name, sizeof name, object, 0) <= 0) return false;
  const Bytes digest = crypto::digest_named(name, data);
  const ByteView hashed = imprint();
  // Lengths are compared too, so a 32-byte digest does not match a 20-byte imprint. The empty()
  // test keeps an empty digest from matching an empty imprint.
  return !digest.empty() && std::equal(digest.begin(), digest.end(), hashed.begin(), hashed.end());
}

}  // namespace ovlix
