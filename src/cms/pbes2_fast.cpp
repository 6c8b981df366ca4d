// The low-level SHA-256 calls are deprecated in OpenSSL 3 but remain the
// only interface that lets a hash state be copied without an allocation.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "cms/pbes2_fast.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/sha.h>

#include <climits>
#include <cstring>

#include "crypto/openssl_support.h"

namespace ovlix {
namespace {

constexpr size_t kBlock = SHA256_CBLOCK;         // 64
constexpr size_t kDigest = SHA256_DIGEST_LENGTH;  // 32
constexpr uint64_t kMaxIterations = 10'000'000;   // beyond any real file

// Key-dependent midstates: each has absorbed exactly one 64-byte padded key block, so nothing is
// left buffered and the eight words in `h` can feed SHA256_Transform directly. They are as
// sensitive as the key, so whoever holds them has to wipe them.
struct HmacStates {
  SHA256_CTX inner;
  SHA256_CTX outer;
};

// The key is brought to exactly 64 bytes, then XORed with 0x36 for the inner hash and 0x5c for the
// outer one. A 20-byte password keeps its bytes followed by 44 zeros; a 100-byte one is replaced
// by its 32-byte digest and 32 zeros.
HmacStates hmac_states(ByteView key) {
  uint8_t block[kBlock] = {};
  if (key.size() > kBlock) {
    SHA256(key.data(), key.size(), block);
  } else if (!key.empty()) {
    // Guarded because an empty view may carry a null pointer, which memcpy must not get even for
    // zero bytes; the block then stays all zeros.
    std::memcpy(block, key.data(), key.size());
  }
  HmacStates states;
  uint8_t pad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  SHA256_Init(&states.inner);
  SHA256_Update(&states.inner, pad, kBlock);
  for (size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5c;
  SHA256_Init(&states.outer);
  SHA256_Update(&states.outer, pad, kBlock);
  wipe(block, sizeof block);
  wipe(pad, sizeof pad);
  return states;
}

// HMAC of `message` from the precomputed states.
void hmac(const HmacStates& states, const uint8_t* message, size_t length, uint8_t* out) {
  // Working on a copy leaves the caller's midstates reusable for the next message.
  SHA256_CTX context = states.inner;
  SHA256_Update(&context, message, length);
  SHA256_Final(out, &context);
  // `out` holds the inner digest for a moment and is then overwritten by the final one, so it
  // needs 32 writable bytes. The message has been consumed by then, so the two may overlap.
  context = states.outer;
  SHA256_Update(&context, out, kDigest);
  SHA256_Final(out, &context);
  wipe(&context, sizeof context);
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct Pbe2Free {
  void operator()(PBE2PARAM* p) const { PBE2PARAM_free(p); }
};
struct Pbkdf2Free {
  void operator()(PBKDF2PARAM* p) const { PBKDF2PARAM_free(p); }
};

}  // namespace

// Each 32-byte output block is the XOR of U1 to Un, where U1 is the HMAC of salt and block number
// and each later U is the HMAC of the one before. A count of 1 leaves just U1. Cost grows with
// iterations times output blocks, and limiting it is up to the caller.
SecretBytes pbkdf2_hmac_sha256(ByteView password, ByteView salt, uint64_t iterations, size_t length) {
  HmacStates states = hmac_states(password);
  Bytes out(length);
  // Every iteration after the first hashes a 32-byte value twice, each time
  // as a single block after the key's midstate: the blocks are laid out
  // once, padding and length (64 + 32 bytes, in bits) included, and only
  // the hash states are copied and compressed.
  uint8_t inner_block[kBlock] = {}, outer_block[kBlock] = {};
  // For 96 bytes the bit length is 768, or 0x0300, so byte 62 becomes 3 and byte 63 becomes 0. The
  // 0x80 at byte 32 ends the message.
  for (uint8_t* block : {inner_block, outer_block}) {
    block[kDigest] = 0x80;
    block[kBlock - 2] = static_cast<uint8_t>(((kBlock + kDigest) * 8) >> 8);
    block[kBlock - 1] = static_cast<uint8_t>((kBlock + kDigest) * 8);
  }
  // SHA-256 output is big-endian whatever the host order. Just the first 32 bytes of the target
  // are written, which keeps the padding behind them intact.
  auto store_state = [](const SHA256_CTX& context, uint8_t* to) {
    for (size_t i = 0; i < 8; ++i) {
      to[4 * i] = static_cast<uint8_t>(context.h[i] >> 24);
      to[4 * i + 1] = static_cast<uint8_t>(context.h[i] >> 16);
      to[4 * i + 2] = static_cast<uint8_t>(context.h[i] >> 8);
      to[4 * i + 3] = static_cast<uint8_t>(context.h[i]);
    }
  };
  uint8_t t[kDigest];
  Bytes first(salt.begin(), salt.end());
  first.resize(salt.size() + 4);
  // Block numbers start at 1 and are appended to the salt as four big-endian bytes. A length of 40
  // takes two blocks, the second giving 8 bytes; a length of 0 takes none.
  for (uint32_t block = 1; size_t{block - 1} * kDigest < length; ++block) {
    first[salt.size()] = static_cast<uint8_t>(block >> 24);
    first[salt.size() + 1] = static_cast<uint8_t>(block >> 16);
    first[salt.size() + 2] = static_cast<uint8_t>(block >> 8);
    first[salt.size() + 3] = static_cast<uint8_t>(block);
    hmac(states, first.data(), first.size(), inner_block);  // U1, where the next round reads it
    std::memcpy(t, inner_block, kDigest);
    for (uint64_t i = 1; i < iterations; ++i) {
      // The two blocks feed each other: the inner result lands in outer_block, and the outer
      // result returns to inner_block as the next U.
      SHA256_CTX context = states.inner;
      SHA256_Transform(&context, inner_block);
      store_state(context, outer_block);
      context = states.outer;
      SHA256_Transform(&context, outer_block);
      store_state(context, inner_block);
      for (size_t j = 0; j < kDigest; ++j) t[j] ^= inner_block[j];
    }
    const size_t offset = size_t{block - 1} * kDigest;
    std::memcpy(out.data() + offset, t, std::min(kDigest, length - offset));
  }
  wipe(inner_block, sizeof inner_block);
  wipe(outer_block, sizeof outer_block);
  wipe(t, sizeof t);
  wipe(&states, sizeof states);
  return SecretBytes(std::move(out));
}

std::optional<Result<SecretBytes>> pbes2_sha256_aes_decrypt(const X509_ALGOR* algorithm, ByteView password,
                                                            ByteView data) {
  const ASN1_OBJECT* oid = nullptr;
  int parameter_type = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(&oid, &parameter_type, &parameter, algorithm);
  // From here until the key is derived, whatever does not fit returns nullopt, so the general path
  // can still try; an error is returned only once decryption itself has been attempted.
  if (OBJ_obj2nid(oid) != NID_pbes2 || parameter_type != V_ASN1_SEQUENCE) return std::nullopt;

  std::unique_ptr<PBE2PARAM, Pbe2Free> pbe2(static_cast<PBE2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
  if (!pbe2 || OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_pbkdf2 ||
      pbe2->keyfunc->parameter == nullptr || pbe2->keyfunc->parameter->type != V_ASN1_SEQUENCE) {
    return std::nullopt;
  }
  std::unique_ptr<PBKDF2PARAM, Pbkdf2Free> kdf(static_cast<PBKDF2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter)));
  // An absent PRF means the standard's default, HMAC-SHA1, so it must not be taken for SHA-256.
  // The salt is a choice type, and only its octet string form is read below.
  if (!kdf || kdf->salt == nullptr || kdf->salt->type != V_ASN1_OCTET_STRING || kdf->prf == nullptr ||
      OBJ_obj2nid(kdf->prf->algorithm) != NID_hmacWithSHA256) {
    return std::nullopt;
  }
  const int cipher_nid = OBJ_obj2nid(pbe2->encryption->algorithm);
  if (cipher_nid != NID_aes_128_cbc && cipher_nid != NID_aes_192_cbc && cipher_nid != NID_aes_256_cbc) {
    return std::nullopt;
  }
  const ASN1_TYPE* iv_type = pbe2->encryption->parameter;
  // OpenSSL takes the IV as a bare pointer and reads 16 bytes for AES-CBC, so the length has to be
  // checked here.
  if (iv_type == nullptr || iv_type->type != V_ASN1_OCTET_STRING ||
      ASN1_STRING_length(iv_type->value.octet_string) != 16) {
    return std::nullopt;
  }
  int64_t iterations = 0;
  // The sign is checked before the cast, since a negative count would turn into a huge unsigned
  // one.
  if (ASN1_INTEGER_get_int64(&iterations, kdf->iter) != 1 || iterations < 1 ||
      static_cast<uint64_t>(iterations) > kMaxIterations) {
    return std::nullopt;
  }
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
      EVP_CIPHER_fetch(crypto::library_context(), OBJ_nid2sn(cipher_nid), nullptr));
  if (!cipher) return std::nullopt;
  const size_t key_length = static_cast<size_t>(EVP_CIPHER_get_key_length(cipher.get()));
  // The optional key length must agree with the cipher, for example 32 for AES-256; a value that
  // does not fit a long reads as -1 and is turned away too.
  if (kdf->keylength != nullptr && ASN1_INTEGER_get(kdf->keylength) != static_cast<long>(key_length)) {
    return std::nullopt;
  }
  if (data.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;

  const ByteView salt(ASN1_STRING_get0_data(kdf->salt->value.octet_string),
                      static_cast<size_t>(ASN1_STRING_length(kdf->salt->value.octet_string)));
  const SecretBytes key = pbkdf2_hmac_sha256(password, salt, static_cast<uint64_t>(iterations), key_length);

  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> context(EVP_CIPHER_CTX_new());
  // One spare block, as EVP may write beyond the input size. With 48 bytes of input ending in 5
  // bytes of padding, Update writes 32 and Final 11, so 43 remain.
  Bytes plain(data.size() + 16);
  int written = 0, last = 0;
  const bool ok =
      context &&
      EVP_DecryptInit_ex2(context.get(), cipher.get(), key.bytes().data(),
                          ASN1_STRING_get0_data(iv_type->value.octet_string), nullptr) == 1 &&
      EVP_DecryptUpdate(context.get(), plain.data(), &written, data.data(), static_cast<int>(data.size())) == 1 &&
      EVP_DecryptFinal_ex(context.get(), plain.data() + written, &last) == 1;
  if (!ok) {
    // Update may already have written plaintext before Final rejected the padding.
    wipe(plain);
    return Result<SecretBytes>(make_error(crypto::take_openssl_error("decryption failed")));
  }
  // Shrinking keeps the same allocation, so no stray copy of the plaintext is left behind.
  plain.resize(static_cast<size_t>(written + last));
  return Result<SecretBytes>(SecretBytes(std::move(plain)));
}

}  // namespace ovlix
