/*
 * Steps through a DER certificate in field order and returns views of four elements, without
 * copying bytes or checking the signature. What follows the public key is not examined.
 */
#include "cms/certificate.h"

#include "der/der.h"

namespace ovlix {

std::optional<CertificateFields> certificate_fields(ByteView der) {
  using namespace der;
  Reader outer(der);
  Reader certificate, tbs;
  // Bytes after the outer SEQUENCE make the input invalid.
  if (!outer.read(kSequence, &certificate) || !outer.empty()) return std::nullopt;
  if (!certificate.read(kSequence, &tbs)) return std::nullopt;

  CertificateFields fields;
  ByteView validity;
  // The version is optional because v1 certificates omit it. Validity is read only to move past
  // it, and the first mismatch stops the walk.
  if (!tbs.skip_optional(context_constructed(0)) ||   // version
      !tbs.read_element(kInteger, &fields.serial) ||
      !tbs.skip(kSequence) ||                         // signature algorithm
      !tbs.read_element(kSequence, &fields.issuer) ||
      !tbs.read(kSequence, &validity) ||
      !tbs.read_element(kSequence, &fields.subject) ||
      !tbs.read_element(kSequence, &fields.public_key)) {
    return std::nullopt;
  }
  return fields;
}

}  // namespace ovlix
