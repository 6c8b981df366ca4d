/*
 * Small conversions between OpenSSL objects and the program's own bytes, strings and seconds.
 * Buffers that OpenSSL allocates are copied into a standard container and freed here, and the
 * returned handles own what they hold. Most failures come back as an empty or zero value and not
 * as an error.
 */
#include "crypto/openssl_handles.h"

#include <ctime>

#include <openssl/err.h>

namespace ovlix::crypto {

BioPtr read_only_bio(ByteView bytes) {
  // An empty view may have a null pointer, which BIO_new_mem_buf refuses, so a non-null address
  // with length 0 stands in for it.
  return BioPtr(BIO_new_mem_buf(bytes.empty() ? static_cast<const void*>("") : static_cast<const void*>(bytes.data()), static_cast<int>(bytes.size())));
}

X509StackPtr copy_stack(STACK_OF(X509)* certs) {
  X509StackPtr out(sk_X509_new_null());
  for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
    X509* cert = sk_X509_value(certs, i);
    // The new stack frees its certificates when destroyed, so it needs a reference of its own to
    // each.
    X509_up_ref(cert);
    sk_X509_push(out.get(), cert);
  }
  return out;
}

Bytes certificate_der(X509* cert) {
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  if (n <= 0) return {};
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

X509Ptr parse_certificate(ByteView der) {
  const unsigned char* p = der.data();
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::string name_text(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Without ASN1_STRFLGS_ESC_MSB, bytes above 0x7F are printed as they are and not as backslash
  // escapes.
  if (name == nullptr || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) return "";
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string serial_text(const X509* cert) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  if (bn == nullptr) return "";
  // BN_bn2hex writes whole bytes, so serial 10 becomes "0A".
  char* hex = BN_bn2hex(bn);
  std::string out = hex != nullptr ? hex : "";
  OPENSSL_free(hex);
  BN_free(bn);
  return out;
}

int64_t time_seconds(const ASN1_TIME* time) {
  struct tm parts {};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return 0;
  // timegm reads the fields as UTC, where mktime would apply the local time zone.
  return static_cast<int64_t>(timegm(&parts));
}

std::string seconds_text(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  if (gmtime_r(&t, &parts) == nullptr) return "";
  // The text takes 20 characters and a terminator for a four-digit year; 0 seconds gives
  // "1970-01-01T00:00:00Z".
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string time_text(const ASN1_TIME* time) {
  struct tm parts {};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return "";
  return seconds_text(static_cast<int64_t>(timegm(&parts)));
}

std::string openssl_reason(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : fallback;
}

}  // namespace ovlix::crypto
