/*
 * Gives names to the operations and value kinds and holds the list of keys that listing and lookup
 * share. The key constants live in the header; kKeys stores their addresses, so a pointer handed
 * out stays valid for the whole program. A constant declared in the header but not listed in kKeys
 * still works for a reader that names it, yet all_option_keys and find_option_key do not know it.
 */
#include "options/option_keys.h"

#include <array>

namespace ovlix {

// Without a default branch a compiler can warn about an enumerator that has no name here; the
// empty result is reached only by a value outside the enumeration.
std::string_view operation_name(Operation op) {
  switch (op) {
    case Operation::kSignPfx: return "sign_pfx";
    case Operation::kSignField: return "sign_field";
    case Operation::kPrepare: return "prepare";
    case Operation::kCmsPfx: return "cms_pfx";
    case Operation::kPrepareFields: return "prepare_fields";
    case Operation::kDocTimestamp: return "add_doctimestamp";
    case Operation::kSetMetadata: return "set_metadata";
    case Operation::kVerify: return "verify";
    case Operation::kDocumentInfo: return "document_info";
    case Operation::kBeginSignature: return "begin_signature";
    case Operation::kFinishSignature: return "finish_signature";
    case Operation::kSignerOpenPkcs11: return "signer_open_pkcs11";
  }
  return "";
}

// Built like operation_name: a new kind needs its word here, or it prints as an empty string.
std::string_view kind_name(OptionKind kind) {
  switch (kind) {
    case OptionKind::kText: return "text";
    case OptionKind::kFlag: return "flag";
    case OptionKind::kCount: return "count";
    case OptionKind::kSignedInteger: return "integer";
    case OptionKind::kNumber: return "number";
    case OptionKind::kTextList: return "text list";
    case OptionKind::kCredentials: return "credentials";
    case OptionKind::kColor: return "colour";
    case OptionKind::kColorList: return "colour list";
    case OptionKind::kPlacementList: return "placement list";
    case OptionKind::kIntegerArray: return "integer array";
    case OptionKind::kNumberArray: return "number array";
  }
  return "";
}

namespace {

using namespace keys;

// std::to_array takes the length from the list, so a new key needs only its address added. The
// position matters, because all_option_keys hands the list out in this order.
constexpr auto kKeys = std::to_array<const OptionKey*>({
    &password,      &hash_algo,     &rsa_pss,       &pades,         &timestamp,
    &tsa_url,       &tsa_fallback,  &tsa_auth,      &ltv,           &lta,           &doc_tsa_url,   &doc_tsa_auth,
    &embed_revocation, &revocation, &certify,       &field_name,    &mode,
    &reason,        &location,      &signer_name,   &signing_time,  &lock_fields,
    &contents_size, &sync_output,   &open_password, &encrypt_password, &owner_password, &verify,
    &verify_expiry, &verify_crl,    &verify_ocsp,   &trusted_roots, &placements,
    &page,          &rect,          &image,         &show_mark,     &green_tick,
    &always_check,  &mark_color,    &mark_gradient, &mark_scale,    &mark_dx,
    &mark_dy,       &cn,            &heading,       &org,           &ou,
    &dn,            &text,          &date,          &body,          &font_size,
    &text_dx,       &text_top,      &top_reserve,   &text_color,    &bg_color,
    &border,        &border_color,  &border_width,  &image_rect,    &font_data,     &missing_glyphs, &image_data,    &width,
    &height,        &title,         &author,        &subject,       &keywords,
    &application,   &created,       &modified,      &trust,         &online,
    &time,
    &to_sign,
    &pkcs11_module, &pkcs11_uri, &pin, &certificates,
});

}  // namespace

std::span<const OptionKey* const> all_option_keys() { return kKeys; }

// Exact, case-sensitive match by linear search: "page" is found, while "Page" and "" give null.
const OptionKey* find_option_key(std::string_view name) {
  for (const OptionKey* key : kKeys) {
    if (key->name == name) return key;
  }
  return nullptr;
}

}  // namespace ovlix
