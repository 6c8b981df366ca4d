/*
 * Assembles a detached CMS SignedData with one signer as DER. build_signed_data settles where the
 * signature comes from, encodes the certificates again, has signed_attributes produce the SET OF
 * to be signed, obtains a signature over it and nests all the parts into a ContentInfo. The data
 * itself enters only as a digest inside the message digest attribute. The attribute bytes serve
 * twice, first as the signed message and then, under another tag, as a field of the SignerInfo, so
 * signing has to come before the retagging.
 */
#include "cms/signed_data.h"

#include <openssl/x509.h>

#include "cms/certificate.h"
#include "der/oids.h"
#include "cms/outside_signature.h"
#include "crypto/openssl_support.h"
#include "der/der.h"

namespace ovlix {
namespace {

using der::Builder;

// A certificate parsed and encoded again, the form in which CMS carries it.
Result<Bytes> reencode_certificate(ByteView der) {
  // parse_x509 refuses bytes after the certificate, so a padded or concatenated entry ends here
  // with an error.
  crypto::X509Ptr cert = crypto::parse_x509(der);
  if (!cert) return make_error("not a valid DER certificate");
  const int len = i2d_X509(cert.get(), nullptr);
  if (len <= 0) return make_error(crypto::take_openssl_error("cannot encode the certificate"));
  Bytes out(static_cast<size_t>(len));
  // i2d_X509 moves the pointer it writes through, hence a separate p and not the start of the
  // buffer.
  unsigned char* p = out.data();
  i2d_X509(cert.get(), &p);
  return out;
}

// The AlgorithmIdentifier holds the OID alone, without a parameters field.
void add_algorithm(Builder& b, const char* oid) {
  b.add_sequence([&](Builder& alg) { alg.add_oid(oid); });
}

// `value` goes in raw as the only member of the SET OF, so it must already be one complete DER
// element.
void add_attribute(Builder& b, const char* oid, ByteView value) {
  b.add_sequence([&](Builder& attr) {
    attr.add_oid(oid);
    attr.add_set_of([&](Builder& values) { values.add_raw(value); });
  });
}

// SigningCertificateV2 { certs SEQUENCE OF ESSCertIDv2 { certHash } }, with
// the SHA-256 default hash algorithm left out and no issuerSerial.
Bytes signing_certificate_v2(ByteView certificate) {
  const Bytes hash = crypto::digest(crypto::DigestKind::kSha256, certificate);
  Builder b;
  b.add_sequence([&](Builder& scv2) {
    scv2.add_sequence([&](Builder& certs) {
      certs.add_sequence([&](Builder& id) { id.add_octet_string(hash); });
    });
  });
  return b.take();
}

// The SignerInfo signature over the signed attributes: PKCS#1 v1.5 with
// rsaEncryption (NULL parameters) for RSA keys, else the key's own scheme.
Result<crypto::KeySignature> sign_attributes(EVP_PKEY* key, crypto::DigestKind kind, ByteView attrs,
                                             bool rsa_pss) {
  // An RSA key gets past this branch only when rsa_pss is set, so sign_with_key needs no flag to
  // tell the two schemes apart.
  if (EVP_PKEY_is_a(key, "RSA") && !rsa_pss) {
    OVLIX_TRY_ASSIGN(Bytes value, crypto::rsa_pkcs1_sign(key, kind, attrs));
    return crypto::KeySignature{std::move(value), crypto::rsa_pkcs1_algorithm()};
  }
  return crypto::sign_with_key(key, kind, attrs);
}

// An explicit digest_kind wins over the name. Both the attributes and the algorithm identifiers
// take their digest from here, which keeps them in agreement.
crypto::DigestKind digest_of(const SignedDataInput& input) {
  return input.digest_kind ? *input.digest_kind : crypto::digest_from_name(input.hash_algo);
}

}  // namespace

// The unsigned attribute and the rest of the chain play no part in these bytes, so a signature
// over them still fits when only those change. With pades set, input.credentials must not be null.
Bytes signed_attributes(const SignedDataInput& input) {
  const crypto::DigestKind kind = digest_of(input);
  Builder signed_attrs;
  signed_attrs.add_set_of([&](Builder& attrs) {
    Builder content_type;
    content_type.add_oid(oid::kData);
    add_attribute(attrs, oid::kContentType, content_type.bytes());

    Builder message_digest;
    // A ready data_digest must have been made with the same kind, because the SignedData names
    // that kind as its digest algorithm. When it is set, input.data is not read.
    message_digest.add_octet_string(input.data_digest ? *input.data_digest : crypto::digest(kind, input.data));
    add_attribute(attrs, oid::kMessageDigest, message_digest.bytes());

    if (input.pades) {
      add_attribute(attrs, oid::kSigningCertificateV2, signing_certificate_v2(input.credentials->certificate));
    }
    if (input.revocation_info) add_attribute(attrs, oid::kAdobeRevocationInfo, *input.revocation_info);
  });
  return signed_attrs.take();
}

// The prefix of an error tells which step failed. input.credentials must point to credentials that
// outlive the call.
Result<Bytes> build_signed_data(const SignedDataInput& input, crypto::KeySignature* made) {
  crypto::CryptoScope scope;
  const Credentials& credentials = *input.credentials;
  const crypto::DigestKind kind = digest_of(input);

  crypto::EvpPkeyPtr decoded_key;
  EVP_PKEY* key = credentials.signing_key.get();
  // PKCS#8 bytes are decoded only when nothing else can supply the signature. With an earlier
  // signature or a device key, `key` may stay null, since neither path uses it. decoded_key owns
  // the decoded key until the function returns, while signing_key is only borrowed.
  if (key == nullptr && !input.previous_signature && !credentials.device_key) {
    auto decoded = crypto::private_key_from_pkcs8(credentials.private_key.view());
    if (!decoded.ok()) return with_prefix("key", decoded.message());
    decoded_key = std::move(decoded).value();
    key = decoded_key.get();
  }
  auto signer_der = reencode_certificate(credentials.certificate);
  if (!signer_der.ok()) return with_prefix("cert", signer_der.message());
  // Issuer and serial are taken from the encoding that is embedded below, so the signer identifier
  // matches that certificate.
  const std::optional<CertificateFields> signer = certificate_fields(*signer_der);
  if (!signer) return with_prefix("cert", "unexpected certificate layout");

  std::vector<Bytes> certificates{*signer_der};
  for (const Bytes& entry : credentials.chain) {
    auto der = reencode_certificate(entry);
    if (!der.ok()) return with_prefix("chaincert", der.message());
    certificates.push_back(std::move(der).value());
  }
  // This value is placed raw among the signed attributes, so it is checked before they are built;
  // a second element or stray bytes would change the structure around it.
  if (input.revocation_info) {
    auto single = der::check_single_element(*input.revocation_info);
    if (!single.ok()) return with_prefix("ria der", single.message());
  }

  // Signed attributes as the SET OF that is signed (universal SET tag).
  Bytes attrs_der = signed_attributes(input);

  // An earlier signature comes first, then the device key, then the local key. Each has to cover
  // attrs_der while it still starts with the SET tag.
  auto signature = input.previous_signature ? Result<crypto::KeySignature>(*input.previous_signature)
                    : credentials.device_key ? credentials.device_key->sign(kind, attrs_der, input.rsa_pss)
                                             : sign_attributes(key, kind, attrs_der, input.rsa_pss);
  if (!signature.ok()) return with_prefix("addsigner", signature.message());
  // Handed out so that the caller can pass it back as previous_signature in a second build.
  if (made) *made = *signature;
  // Only the tag octet changes, from 0x31 to 0xA0; both are one byte, so the length and contents
  // stay valid.
  attrs_der[0] = der::context_constructed(0);  // [0] IMPLICIT in the SignerInfo

  Builder out;
  out.add_sequence([&](Builder& content_info) {
    content_info.add_oid(oid::kSignedData);
    content_info.add(der::context_constructed(0), [&](Builder& explicit_content) {
      explicit_content.add_sequence([&](Builder& sd) {
        // CMS prescribes version 1 here and in the SignerInfo for id-data content and a signer
        // named by issuer and serial number.
        sd.add_uint64(1);
        sd.add_set_of([&](Builder& algs) { add_algorithm(algs, crypto::digest_oid(kind)); });
        // The content type stands without any content, which is what makes the signature detached.
        sd.add_sequence([&](Builder& encap) { encap.add_oid(oid::kData); });
        sd.add_set_of(der::context_constructed(0), [&](Builder& certs) {
          for (const Bytes& cert : certificates) certs.add_raw(cert);
        });
        sd.add_set_of([&](Builder& signer_infos) {
          signer_infos.add_sequence([&](Builder& si) {
            si.add_uint64(1);
            si.add_sequence([&](Builder& sid) {
              sid.add_raw(signer->issuer);
              sid.add_raw(signer->serial);
            });
            add_algorithm(si, crypto::digest_oid(kind));
            si.add_raw(attrs_der);
            // Already a complete AlgorithmIdentifier, delivered together with the value it
            // describes.
            si.add_raw(signature->algorithm);
            si.add_octet_string(signature->value);
            // Outside the signed bytes, so it can be added in a second build without disturbing
            // the signature. Without one the whole [1] field is left out.
            if (input.unsigned_attribute) {
              si.add_set_of(der::context_constructed(1), [&](Builder& unsigned_attrs) {
                unsigned_attrs.add_sequence([&](Builder& attr) {
                  attr.add_oid(input.unsigned_attribute->oid);
                  attr.add_set_of([&](Builder& values) {
                    for (const Bytes& v : input.unsigned_attribute->values) values.add_raw(v);
                  });
                });
              });
            }
          });
        });
      });
    });
  });
  return out.take();
}

}  // namespace ovlix
