// Owning handles for the OpenSSL objects that verification passes around.
#pragma once

#include <string>

#include <openssl/x509.h>

#include "base/bytes.h"
#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"

namespace ovlix::verify {

using crypto::BioPtr;
using crypto::CmsPtr;
using crypto::CrlPtr;
using crypto::OcspBasicPtr;
using crypto::OcspCertIdPtr;
using crypto::OcspResponsePtr;
using crypto::Pkcs7Ptr;
using crypto::StoreCtxPtr;
using crypto::StorePtr;
using crypto::TstInfoPtr;
using crypto::TsVerifyCtxPtr;
using crypto::X509StackPtr;
using X509Handle = crypto::X509Ptr;

// A memory BIO reading `bytes` in place (they must outlive it).
BioPtr read_only_bio(ByteView bytes);
// A new stack holding references to the certificates of `certs`.
X509StackPtr copy_stack(STACK_OF(X509)* certs);
// DER of a certificate, CRL or other object with an i2d function.
Bytes certificate_der(X509* cert);
X509Handle parse_certificate(ByteView der);

// "CN=...,O=..." (RFC 2253 order and escaping).
std::string name_text(const X509_NAME* name);
// Upper-case hexadecimal of the serial number.
std::string serial_text(const X509* cert);
// An ASN1_TIME as "YYYY-MM-DDTHH:MM:SSZ"; "" when it does not convert.
std::string time_text(const ASN1_TIME* time);
// Seconds since 1970 of an ASN1 time; 0 when it does not convert.
int64_t time_seconds(const ASN1_TIME* time);
std::string seconds_text(int64_t seconds);

// The oldest queued OpenSSL error as text (queue cleared), or `fallback`.
std::string openssl_reason(const char* fallback);

}  // namespace ovlix::verify
