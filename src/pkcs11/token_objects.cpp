/*
 * Looks up a token's private key and certificates through the module's search and attribute calls.
 * find_private_key turns the URI into a search template and insists on exactly one match;
 * token_certificates then uses that key's id to find its certificate and orders the others behind
 * it as a chain. Both need an open session, and the key search needs it logged in to see private
 * objects. When a lookup fails, the objects present are listed in the message, so the user can
 * correct the URI.
 */
#include "pkcs11/token_objects.h"

#include <cstring>
#include <optional>

#include <openssl/x509.h>

#include "crypto/openssl_support.h"

namespace ovlix::pkcs11 {
namespace {

// Reads one attribute in two calls: a null pointer asks for the length, then a buffer of that size
// is filled. A missing, sensitive or unreadable attribute gives nullopt, while one that is present
// but empty gives empty bytes; callers that need no distinction use value_or.
std::optional<Bytes> attribute(const Module& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_TYPE type) {
  CK_ATTRIBUTE query{type, nullptr, 0};
  if (module.call().C_GetAttributeValue(session, object, &query, 1) != CKR_OK ||
      query.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    return std::nullopt;
  }
  Bytes value(query.ulValueLen);
  query.pValue = value.data();
  if (module.call().C_GetAttributeValue(session, object, &query, 1) != CKR_OK) return std::nullopt;
  value.resize(query.ulValueLen);
  return value;
}

// Collects every match before returning, so the search is over when the caller starts another on
// the same session. The query is taken by value because the module wants a pointer to non-const;
// its entries still point to the caller's data.
Result<std::vector<CK_OBJECT_HANDLE>> find_objects(const Module& module, CK_SESSION_HANDLE session,
                                                   std::vector<CK_ATTRIBUTE> query) {
  CK_RV rv = module.call().C_FindObjectsInit(session, query.data(), query.size());
  if (rv != CKR_OK) return make_error("pkcs11: C_FindObjectsInit failed (" + rv_name(rv) + ")");
  std::vector<CK_OBJECT_HANDLE> found;
  CK_OBJECT_HANDLE batch[64];
  CK_ULONG count = 0;
  // A batch of zero ends the search: 130 objects arrive as 64, 64 and 2, and a fourth call returns
  // none.
  while ((rv = module.call().C_FindObjects(session, batch, 64, &count)) == CKR_OK && count > 0) {
    found.insert(found.end(), batch, batch + count);
  }
  // Needed after a failed C_FindObjects too, since a session allows one search at a time. Its
  // result is not stored, so rv still tells how the loop ended.
  module.call().C_FindObjectsFinal(session);
  if (rv != CKR_OK) return make_error("pkcs11: C_FindObjects failed (" + rv_name(rv) + ")");
  return found;
}

// "label" (id %01) of each object, for messages.
std::string describe(const Module& module, CK_SESSION_HANDLE session, const std::vector<CK_OBJECT_HANDLE>& objects) {
  std::string out;
  for (CK_OBJECT_HANDLE object : objects) {
    // An unreadable label is shown as "" and a missing id as none, so one odd object does not
    // spoil the listing.
    const Bytes label = attribute(module, session, object, CKA_LABEL).value_or(Bytes());
    const Bytes id = attribute(module, session, object, CKA_ID).value_or(Bytes());
    if (!out.empty()) out += ", ";
    out += "\"" + std::string(label.begin(), label.end()) + "\" (id " + (id.empty() ? "none" : percent_encoded(id)) + ")";
  }
  return out;
}

// The result points to value, which must outlive each search that uses it. The size comes from T,
// so the variable must have the exact CK_ type of the attribute.
template <typename T>
CK_ATTRIBUTE attribute_of(CK_ATTRIBUTE_TYPE type, T& value) {
  return CK_ATTRIBUTE{type, &value, sizeof value};
}

// The cast is needed because CK_ATTRIBUTE has one pointer for reading and writing; a search
// template is only read.
CK_ATTRIBUTE bytes_attribute(CK_ATTRIBUTE_TYPE type, const void* data, size_t size) {
  return CK_ATTRIBUTE{type, const_cast<void*>(data), size};
}

// Starts with a space to follow "matches" or "match" directly: object "sig" with id 01 gives '
// object="sig" id=%01'.
std::string wanted(const Pkcs11Uri& uri) {
  std::string out;
  if (uri.object) out += " object=\"" + *uri.object + "\"";
  if (uri.id) out += " id=" + percent_encoded(*uri.id);
  return out.empty() ? " (any)" : out;
}

}  // namespace

Result<TokenPrivateKey> find_private_key(const Module& module, CK_SESSION_HANDLE session, const Pkcs11Uri& uri,
                                         const std::string& token_label) {
  // A URI without a type is accepted, as the class in the template already limits the search to
  // private keys.
  if (uri.type && *uri.type != "private") {
    return make_error("pkcs11 URI: type=" + *uri.type + " does not name a private key (type=private)");
  }
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  std::vector<CK_ATTRIBUTE> query{attribute_of(CKA_CLASS, key_class)};
  if (uri.object) query.push_back(bytes_attribute(CKA_LABEL, uri.object->data(), uri.object->size()));
  if (uri.id) query.push_back(bytes_attribute(CKA_ID, uri.id->data(), uri.id->size()));
  OVLIX_TRY_ASSIGN(const std::vector<CK_OBJECT_HANDLE> found, find_objects(module, session, query));
  if (found.size() != 1) {
    // query[0] is the class entry alone, so this second search finds all private keys whatever
    // label or id was asked for. It only serves the message.
    OVLIX_TRY_ASSIGN(const std::vector<CK_OBJECT_HANDLE> all, find_objects(module, session, {query[0]}));
    const std::string listing = all.empty() ? "the token holds no private key"
                                            : "private keys on the token: " + describe(module, session, all);
    if (found.empty()) {
      return make_error("pkcs11 key not found: no private key matches" + wanted(uri) + " on token \"" +
                        token_label + "\"; " + listing);
    }
    return make_error("pkcs11 key: " + std::to_string(found.size()) + " private keys match" + wanted(uri) +
                      "; name one with object= or id=: " + describe(module, session, found));
  }
  TokenPrivateKey key;
  key.handle = found[0];
  const auto type = attribute(module, session, key.handle, CKA_KEY_TYPE);
  // The size check protects the memcpy below, which copies the module's native integer into
  // key.type.
  if (!type || type->size() != sizeof(CK_KEY_TYPE)) return make_error("pkcs11 key: its key type cannot be read");
  std::memcpy(&key.type, type->data(), sizeof key.type);
  key.id = attribute(module, session, key.handle, CKA_ID).value_or(Bytes());
  // Read for RSA alone, so that certificate_key can compare it with the certificate's; it stays
  // empty if the token does not give it.
  if (key.type == CKK_RSA) key.modulus = attribute(module, session, key.handle, CKA_MODULUS).value_or(Bytes());
  return key;
}

Result<std::vector<Bytes>> token_certificates(const Module& module, CK_SESSION_HANDLE session,
                                              const TokenPrivateKey& key, const std::string& token_label) {
  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE x509 = CKC_X_509;
  // Kept separate from the id search because it feeds both the error listing and the candidates
  // for the chain.
  const std::vector<CK_ATTRIBUTE> every{attribute_of(CKA_CLASS, cert_class), attribute_of(CKA_CERTIFICATE_TYPE, x509)};
  std::vector<CK_ATTRIBUTE> own = every;
  own.push_back(bytes_attribute(CKA_ID, key.id.data(), key.id.size()));
  OVLIX_TRY_ASSIGN(const std::vector<CK_OBJECT_HANDLE> leaf, find_objects(module, session, own));
  OVLIX_TRY_ASSIGN(const std::vector<CK_OBJECT_HANDLE> all, find_objects(module, session, every));
  // An empty id is refused whatever the search returned, because it cannot tie a certificate to
  // this key.
  if (key.id.empty() || leaf.empty()) {
    return make_error("pkcs11 certificate not found: no certificate with the key's id " +
                      (key.id.empty() ? std::string("(the key has none)") : percent_encoded(key.id)) +
                      " on token \"" + token_label + "\"; " +
                      (all.empty() ? std::string("the token holds no certificate")
                                   : "certificates on the token: " + describe(module, session, all)) +
                      "; or give them in the certificates option");
  }
  // If several certificates carry the key's id, the first one found is the leaf and the others
  // stay candidates for the chain.
  const auto leaf_der = attribute(module, session, leaf[0], CKA_VALUE);
  if (!leaf_der) return make_error("pkcs11 certificate: the value of the key's certificate cannot be read");
  std::vector<Bytes> chain{*leaf_der};

  // The rest, in issuing order: each step takes the certificate whose
  // subject is the last one's issuer, until a self-signed one or none.
  std::vector<crypto::X509Ptr> others;
  // Runs parallel to others: the same index gives the parsed form and the DER. Both are filled
  // together, after unreadable or unparsable certificates have been skipped.
  std::vector<Bytes> others_der;
  for (CK_OBJECT_HANDLE object : all) {
    if (object == leaf[0]) continue;
    auto der = attribute(module, session, object, CKA_VALUE);
    if (!der) continue;
    crypto::X509Ptr parsed = crypto::parse_x509(*der);
    if (!parsed) continue;
    others.push_back(std::move(parsed));
    others_der.push_back(std::move(*der));
  }
  crypto::X509Ptr current = crypto::parse_x509(*leaf_der);
  if (!current) return make_error("pkcs11 certificate: the key's certificate is not valid DER");
  // Marks certificates already placed, so two that name each other as issuer cannot be added again
  // and again.
  std::vector<bool> used(others.size(), false);
  for (size_t step = 0; step < others.size(); ++step) {
    // Equal subject and issuer names mark the end of the chain; a self-signed leaf stops here at
    // once and is returned alone.
    if (X509_NAME_cmp(X509_get_subject_name(current.get()), X509_get_issuer_name(current.get())) == 0) break;
    size_t next = others.size();
    // The first unused match is taken, on names alone. With others {Root, CA1} and a leaf issued
    // by CA1, step 0 picks index 1 and step 1 picks index 0, giving leaf, CA1, Root.
    for (size_t i = 0; i < others.size() && next == others.size(); ++i) {
      if (!used[i] && X509_NAME_cmp(X509_get_subject_name(others[i].get()), X509_get_issuer_name(current.get())) == 0) {
        next = i;
      }
    }
    // A missing issuer is no error: the chain simply ends with the last certificate found.
    if (next == others.size()) break;
    used[next] = true;
    chain.push_back(others_der[next]);
    current = crypto::parse_x509(others_der[next]);
  }
  return chain;
}

}  // namespace ovlix::pkcs11
