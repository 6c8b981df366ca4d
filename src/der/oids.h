// Object identifiers the library builds and reads (CMS, keys, names), in
// dotted form.
#pragma once

namespace ovlix::oid {

inline constexpr char kData[] = "1.2.840.113549.1.7.1";
inline constexpr char kSignedData[] = "1.2.840.113549.1.7.2";
inline constexpr char kRsaEncryption[] = "1.2.840.113549.1.1.1";
inline constexpr char kContentType[] = "1.2.840.113549.1.9.3";
inline constexpr char kMessageDigest[] = "1.2.840.113549.1.9.4";
inline constexpr char kSigningCertificate[] = "1.2.840.113549.1.9.16.2.12";
inline constexpr char kSigningCertificateV2[] = "1.2.840.113549.1.9.16.2.47";
inline constexpr char kTimeStampToken[] = "1.2.840.113549.1.9.16.2.14";
inline constexpr char kAdobeRevocationInfo[] = "1.2.840.113583.1.1.8";
inline constexpr char kCommonName[] = "2.5.4.3";
// BSI TR-03111 ecdsa-plain-signatures: arcs 1..6 under it are SHA-1,
// SHA-224, SHA-256, SHA-384, SHA-512 and RIPEMD-160, with r||s as the value.
inline constexpr char kEcdsaPlainSignatures[] = "0.4.0.127.0.7.1.1.4.1";

}  // namespace ovlix::oid
