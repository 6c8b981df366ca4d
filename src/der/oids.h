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

}  // namespace ovlix::oid
