// Owning handles for OpenSSL objects, each freeing its object with
// OpenSSL's own function, and the small helpers that go with them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "base/bytes.h"
#include "crypto/openssl_support.h"

namespace ovlix::crypto {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};

inline void free_x509_stack(STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); }
inline void free_pkcs7_stack(STACK_OF(PKCS7)* s) { sk_PKCS7_pop_free(s, PKCS7_free); }
// Freeing a key bag clears its key octets (OpenSSL frees PKCS#8 key data
// with ASN1_STRING_clear_free).
inline void free_safe_bag_stack(STACK_OF(PKCS12_SAFEBAG)* s) { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }

using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, Freer<EVP_CIPHER, EVP_CIPHER_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Freer<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Freer<PKCS12, PKCS12_free>>;
using Pkcs7StackPtr = std::unique_ptr<STACK_OF(PKCS7), Freer<STACK_OF(PKCS7), free_pkcs7_stack>>;
using SafeBagStackPtr =
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), Freer<STACK_OF(PKCS12_SAFEBAG), free_safe_bag_stack>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Freer<CMS_ContentInfo, CMS_ContentInfo_free>>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), free_x509_stack>>;
using StorePtr = std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX, X509_STORE_CTX_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, Freer<X509_CRL, X509_CRL_free>>;
using OcspResponsePtr = std::unique_ptr<OCSP_RESPONSE, Freer<OCSP_RESPONSE, OCSP_RESPONSE_free>>;
using OcspBasicPtr = std::unique_ptr<OCSP_BASICRESP, Freer<OCSP_BASICRESP, OCSP_BASICRESP_free>>;
using OcspCertIdPtr = std::unique_ptr<OCSP_CERTID, Freer<OCSP_CERTID, OCSP_CERTID_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, Freer<TS_TST_INFO, TS_TST_INFO_free>>;
using TsVerifyCtxPtr = std::unique_ptr<TS_VERIFY_CTX, Freer<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;

// A memory BIO reading `bytes` in place (they must outlive it).
BioPtr read_only_bio(ByteView bytes);
// A new stack holding references to the certificates of `certs`.
X509StackPtr copy_stack(STACK_OF(X509)* certs);
// DER of a certificate; empty when it does not encode.
Bytes certificate_der(X509* cert);
// A DER certificate at the start of `der` (unlike parse_x509, bytes may
// follow it); null when it does not parse.
X509Ptr parse_certificate(ByteView der);

// "CN=...,O=..." (RFC 2253 order and escaping).
std::string name_text(const X509_NAME* name);
// Upper-case hexadecimal of the serial number.
std::string serial_text(const X509* cert);
// An ASN1_TIME as "YYYY-MM-DDTHH:MM:SSZ"; "" when it does not convert.
std::string time_text(const ASN1_TIME* time);
// Seconds since 1970 of an ASN1 time; 0 when it does not convert.
int64_t time_seconds(const ASN1_TIME* time);
std::string seconds_text(int64_t seconds);

// The reason of the oldest queued OpenSSL error (queue cleared), or
// `fallback` when none is queued or its reason has no text.
std::string openssl_reason(const char* fallback);

}  // namespace ovlix::crypto
