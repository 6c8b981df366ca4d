#include "inspect/encryption_info.h"

namespace ovlix::inspect {
namespace {

const char* method_name(QPDF::encryption_method_e method) {
  switch (method) {
    case QPDF::e_none: return "none";
    case QPDF::e_rc4: return "RC4";
    case QPDF::e_aes: return "AES-128";
    case QPDF::e_aesv3: return "AES-256";
    default: return "unknown";
  }
}

// Bits of the file key. /Length is optional before version 5 (40 bits).
int key_length(QPDFObjectHandle encrypt, int version, QPDF::encryption_method_e method) {
  if (version >= 5 || method == QPDF::e_aesv3) return 256;
  if (method == QPDF::e_aes) return 128;
  QPDFObjectHandle length = encrypt.getKey("/Length");
  if (version >= 2 && length.isInteger()) return static_cast<int>(length.getIntValue());
  return version == 4 ? 128 : 40;
}

// What the permission bits allow, as the standard security handler reads
// them for the file's revision.
nlohmann::ordered_json permissions(QPDF& qpdf, int p) {
  return {{"value", p},
          {"print", qpdf.allowPrintLowRes()},
          {"print_high_quality", qpdf.allowPrintHighRes()},
          {"modify", qpdf.allowModifyOther()},
          {"copy", qpdf.allowExtractAll()},
          {"annotate", qpdf.allowModifyAnnotation()},
          {"fill_forms", qpdf.allowModifyForm()},
          {"accessibility", qpdf.allowAccessibility()},
          {"assemble", qpdf.allowModifyAssembly()}};
}

}  // namespace

nlohmann::ordered_json encryption_report(QPDF& qpdf, const PasswordUse& password) {
  int revision = 0, p = 0, version = 0;
  QPDF::encryption_method_e streams = QPDF::e_none, strings = QPDF::e_none, files = QPDF::e_none;
  if (!qpdf.isEncrypted(revision, p, version, streams, strings, files)) return nullptr;
  QPDFObjectHandle encrypt = qpdf.getTrailer().getKey("/Encrypt");
  QPDFObjectHandle filter = encrypt.getKey("/Filter");
  // Before version 4 there are no crypt filters: RC4 throughout. From 4 on,
  // streams and strings share a method in every file seen so far; where they
  // differ, the streams' one says more about the content.
  QPDF::encryption_method_e method = streams != QPDF::e_none ? streams : strings;
  if (version < 4) method = QPDF::e_rc4;
  return {{"filter", filter.isName() ? nlohmann::ordered_json(filter.getName().substr(1)) : nlohmann::ordered_json(nullptr)},
          {"version", version},
          {"revision", revision},
          {"key_length", key_length(encrypt, version, method)},
          {"method", method_name(method)},
          {"permissions", permissions(qpdf, p)},
          {"password_given", password.given},
          {"password_accepted", password.accepted},
          {"opened_with", qpdf.ownerPasswordMatched() ? "owner" : "user"}};
}

}  // namespace ovlix::inspect
