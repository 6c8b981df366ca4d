/*
 * Chooses one token by comparing PKCS#11 slot, token and library fields with the URI's attributes,
 * then logs a session in to it. find_token takes a list of the present tokens, filters it in
 * memory and succeeds only when one token is left; otherwise the same list feeds the error text.
 * The FoundToken it returns carries the slot and label that log_in needs. log_in reads the token's
 * flags again before it offers a PIN, so a locked or missing PIN is reported without a C_Login
 * call.
 */
#include "pkcs11/token_slot.h"

#include <vector>

#include <openssl/crypto.h>

namespace ovlix::pkcs11 {
namespace {

// PKCS#11 text fields are not null-terminated, so the length has to come from the array type.
// Taking the array by reference lets N be deduced and keeps it from decaying to a pointer.
template <size_t N>
std::string field(const unsigned char (&text)[N]) {
  return padded_text(text, N);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

struct Candidate {
  CK_SLOT_ID slot;
  CK_SLOT_INFO slot_info;
  CK_TOKEN_INFO token_info;
};

// An attribute the URI leaves out matches any value. One that is given must be equal in full, case
// included.
bool matches(const std::optional<std::string>& wanted, const std::string& actual) {
  return !wanted || *wanted == actual;
}

// The early return spares C_GetInfo when the URI names no library attribute. If that call fails,
// the library counts as not matching.
bool library_matches(const Module& module, const Pkcs11Uri& uri) {
  if (!uri.library_manufacturer && !uri.library_description && !uri.library_version) return true;
  CK_INFO info{};
  if (module.call().C_GetInfo(&info) != CKR_OK) return false;
  const std::string version = std::to_string(info.libraryVersion.major) + "." +
                              std::to_string(info.libraryVersion.minor);
  // A version may be given as major alone: for library 2.40 both "2.40" and "2" match, while "2.4"
  // does not.
  const bool version_ok = !uri.library_version || *uri.library_version == version ||
                          *uri.library_version == std::to_string(info.libraryVersion.major);
  return version_ok && matches(uri.library_manufacturer, field(info.manufacturerID)) &&
         matches(uri.library_description, field(info.libraryDescription));
}

bool token_matches(const Candidate& c, const Pkcs11Uri& uri) {
  return (!uri.slot_id || *uri.slot_id == c.slot) &&
         matches(uri.slot_description, field(c.slot_info.slotDescription)) &&
         matches(uri.slot_manufacturer, field(c.slot_info.manufacturerID)) &&
         matches(uri.token, field(c.token_info.label)) &&
         matches(uri.manufacturer, field(c.token_info.manufacturerID)) &&
         matches(uri.serial, field(c.token_info.serialNumber)) && matches(uri.model, field(c.token_info.model));
}

std::string describe(const std::vector<Candidate>& tokens) {
  std::string out;
  for (const Candidate& c : tokens) {
    if (!out.empty()) out += ", ";
    out += quoted(field(c.token_info.label)) + " (serial " + quoted(field(c.token_info.serialNumber)) +
           ", slot " + std::to_string(c.slot) + ")";
  }
  return out;
}

// The slot list is asked for twice: once with a null buffer to learn the count, then to fill a
// buffer of that size.
Result<std::vector<Candidate>> present_tokens(const Module& module) {
  CK_ULONG count = 0;
  CK_RV rv = module.call().C_GetSlotList(CK_TRUE, nullptr, &count);
  std::vector<CK_SLOT_ID> slots(count);
  // count goes in as the buffer's capacity and comes back as the number written. If more tokens
  // appeared in between, the module reports a buffer that is too small and the search fails.
  if (rv == CKR_OK && count > 0) rv = module.call().C_GetSlotList(CK_TRUE, slots.data(), &count);
  if (rv != CKR_OK) return make_error("pkcs11 token: C_GetSlotList failed (" + rv_name(rv) + ")");
  // Fewer slots may come back than were counted, so the unused tail is cut off before the loop
  // reads it.
  slots.resize(count);
  std::vector<Candidate> tokens;
  for (CK_SLOT_ID slot : slots) {
    Candidate c{slot, {}, {}};
    // A token pulled out between the two calls is simply not there.
    if (module.call().C_GetSlotInfo(slot, &c.slot_info) != CKR_OK ||
        module.call().C_GetTokenInfo(slot, &c.token_info) != CKR_OK) {
      continue;
    }
    // Slots without an initialised token are not candidates.
    if ((c.token_info.flags & CKF_TOKEN_INITIALIZED) == 0) continue;
    tokens.push_back(c);
  }
  return tokens;
}

}  // namespace

std::string padded_text(const unsigned char* text, size_t size) {
  std::string out(reinterpret_cast<const char*>(text), size);
  // The explicit length 2 keeps the null byte in the set of characters to strip; without it the
  // literal would end at the space. "AB" followed by two spaces gives end = 1, and erasing from 2
  // leaves "AB". Inner spaces stay, and a field of padding alone becomes empty.
  const size_t end = out.find_last_not_of(std::string(" \0", 2));
  out.erase(end == std::string::npos ? 0 : end + 1);
  return out;
}

Result<FoundToken> find_token(const Module& module, const Pkcs11Uri& uri) {
  OVLIX_TRY_ASSIGN(const std::vector<Candidate> tokens, present_tokens(module));
  if (tokens.empty()) {
    return make_error("pkcs11 token not found: no initialised token is present (module " + module.path() + ")");
  }
  std::vector<Candidate> chosen;
  // The library attributes are the same for every token of the module, so they are checked once. A
  // mismatch leaves chosen empty and ends in the "no token matches" message.
  if (library_matches(module, uri)) {
    for (const Candidate& c : tokens) {
      if (token_matches(c, uri)) chosen.push_back(c);
    }
  }
  if (chosen.empty()) {
    return make_error("pkcs11 token not found: no token matches the URI; tokens present: " + describe(tokens));
  }
  // Several matches are an error, not a reason to take the first, since slot order says nothing
  // about which token was meant.
  if (chosen.size() > 1) {
    return make_error("pkcs11 token: " + std::to_string(chosen.size()) +
                      " tokens match the URI; name one with token= or serial=: " + describe(chosen));
  }
  return FoundToken{chosen[0].slot, field(chosen[0].token_info.label)};
}

Result<void> log_in(const Module& module, const FoundToken& token, CK_SESSION_HANDLE session,
                    std::string_view pin) {
  const std::string name = "token " + quoted(token.label);
  CK_TOKEN_INFO info{};
  if (CK_RV rv = module.call().C_GetTokenInfo(token.slot, &info); rv != CKR_OK) {
    return make_error("pkcs11 login: " + name + " cannot be read (" + rv_name(rv) + ")");
  }
  if (info.flags & CKF_USER_PIN_LOCKED) {
    return make_error("pkcs11 login: the PIN of " + name + " is locked (CKF_USER_PIN_LOCKED)");
  }
  const bool pin_pad = (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
  // An empty PIN is acceptable in two cases: a token that needs no login returns success here, and
  // one with a PIN pad goes on to C_Login.
  if (pin.empty() && !pin_pad) {
    if ((info.flags & CKF_LOGIN_REQUIRED) == 0) return {};
    return make_error("pkcs11 login: no PIN given for " + name +
                      " (the pin option, or pin-value or pin-source in the URI)");
  }
  std::string pin_copy(pin);  // C_Login takes a non-const pointer
  // A null PIN pointer with length 0 tells the token to collect the PIN through its own protected
  // path.
  const CK_RV rv = module.call().C_Login(session, CKU_USER,
                                         pin.empty() ? nullptr : reinterpret_cast<CK_UTF8CHAR*>(pin_copy.data()),
                                         pin.size());
  // The copy is wiped before the result is looked at, so each return below leaves no PIN in this
  // buffer.
  OPENSSL_cleanse(pin_copy.data(), pin_copy.size());
  if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) return {};
  if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_INVALID || rv == CKR_PIN_LEN_RANGE) {
    std::string message = "pkcs11 login: wrong PIN for " + name + " (" + rv_name(rv) + ")";
    // The flags are read again because the failed attempt may have changed them. If this read
    // fails, the wrong-PIN message goes out without the hint.
    CK_TOKEN_INFO after{};
    if (module.call().C_GetTokenInfo(token.slot, &after) == CKR_OK) {
      // The final-try flag is tested before the low-count flag, so a token that sets both gets the
      // more urgent message.
      if (after.flags & CKF_USER_PIN_FINAL_TRY) {
        message += "; the token reports one try left before the PIN locks (CKF_USER_PIN_FINAL_TRY)";
      } else if (after.flags & CKF_USER_PIN_COUNT_LOW) {
        message += "; the token reports few tries left (CKF_USER_PIN_COUNT_LOW)";
      }
    }
    return make_error(message);
  }
  if (rv == CKR_PIN_LOCKED) return make_error("pkcs11 login: the PIN of " + name + " is locked (CKR_PIN_LOCKED)");
  if (rv == CKR_PIN_EXPIRED) return make_error("pkcs11 login: the PIN of " + name + " has expired (CKR_PIN_EXPIRED)");
  if (rv == CKR_DEVICE_REMOVED || rv == CKR_TOKEN_NOT_PRESENT) {
    return make_error("pkcs11 login: " + name + " was removed (" + rv_name(rv) + ")");
  }
  return make_error("pkcs11 login: C_Login on " + name + " failed (" + rv_name(rv) + ")");
}

}  // namespace ovlix::pkcs11
