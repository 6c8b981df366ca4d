/*
 * Turns the key derivation parameters of a PKCS#12 file into round counts that can be held against
 * kMaxKeyDerivationRounds; no key is derived here. key_derivation_rounds picks the parameter
 * layout from the algorithm's OID, while mac_rounds reads the count stored beside the MAC.
 * Unreadable parameters count as 0, and each decoded structure is freed before its reader returns.
 */
#include "cms/key_derivation_cost.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

namespace ovlix {
namespace {

constexpr uint64_t kUnreadable = 0;

// Gives 0 for an absent or negative INTEGER and for one that does not fit 64 bits.
uint64_t integer_value(const ASN1_INTEGER* integer) {
  uint64_t value = 0;
  if (integer == nullptr || ASN1_INTEGER_get_uint64(&value, integer) != 1) return kUnreadable;
  return value;
}

// Saturating product, so that three huge factors cannot wrap to a small one.
uint64_t product(uint64_t a, uint64_t b) {
  // The division finds the overflow before it happens: for a = 2^40 and b = 2^30 the limit is 2^24
  // - 1, so the result is UINT64_MAX.
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// The `iter` field of parameters that have one (PKCS#12 PBE, PBKDF2).
template <typename Params>
uint64_t iteration_count(const ASN1_TYPE* parameters, const ASN1_ITEM* item,
                         void (*free_params)(Params*)) {
  // The unpacked copy is owned here, and the count has to be read before it is freed.
  auto* params = static_cast<Params*>(ASN1_TYPE_unpack_sequence(item, parameters));
  if (params == nullptr) return kUnreadable;
  const uint64_t rounds = integer_value(params->iter);
  free_params(params);
  return rounds;
}

// Multiplies N, r and p: 16384, 8 and 1 give 131072. One unreadable factor makes the whole product
// 0.
uint64_t scrypt_rounds(const ASN1_TYPE* parameters) {
  SCRYPT_PARAMS* params = static_cast<SCRYPT_PARAMS*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameters));
  if (params == nullptr) return kUnreadable;
  const uint64_t rounds =
      product(product(integer_value(params->costParameter), integer_value(params->blockSize)),
              integer_value(params->parallelizationParameter));
  SCRYPT_PARAMS_free(params);
  return rounds;
}

}  // namespace

uint64_t key_derivation_rounds(const X509_ALGOR* algorithm) {
  if (algorithm == nullptr) return kUnreadable;
  const ASN1_OBJECT* oid = nullptr;
  int parameter_type = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(&oid, &parameter_type, &parameter, algorithm);
  if (parameter_type != V_ASN1_SEQUENCE) return kUnreadable;
  const ASN1_TYPE* parameters = algorithm->parameter;

  if (OBJ_obj2nid(oid) != NID_pbes2) {
    // The PKCS#12 schemes: SEQUENCE { salt, iterations }.
    return iteration_count(parameters, ASN1_ITEM_rptr(PBEPARAM), PBEPARAM_free);
  }
  PBE2PARAM* pbes2 = static_cast<PBE2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), parameters));
  if (pbes2 == nullptr || pbes2->keyfunc == nullptr) {
    PBE2PARAM_free(pbes2);
    return kUnreadable;
  }
  // keyfunc belongs to pbes2, which therefore stays allocated until the rounds are read.
  const int function = OBJ_obj2nid(pbes2->keyfunc->algorithm);
  // Stays 0 for a key derivation function other than PBKDF2 and scrypt.
  uint64_t rounds = kUnreadable;
  if (function == NID_id_pbkdf2) {
    rounds = iteration_count(pbes2->keyfunc->parameter, ASN1_ITEM_rptr(PBKDF2PARAM), PBKDF2PARAM_free);
  }
  if (function == NID_id_scrypt) rounds = scrypt_rounds(pbes2->keyfunc->parameter);
  PBE2PARAM_free(pbes2);
  return rounds;
}

uint64_t mac_rounds(const PKCS12* p12) {
  if (!PKCS12_mac_present(p12)) return 0;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12);
  // An absent count means one round.
  return iterations == nullptr ? 1 : integer_value(iterations);
}

}  // namespace ovlix
