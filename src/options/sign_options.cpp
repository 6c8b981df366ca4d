/*
 * Fills one SignOptions record from a JSON document, with the Operation deciding which keys are
 * read and which defaults apply. parse_sign_options turns text into JSON and hands it to
 * read_sign_options, which works through groups of keys guarded by one_of; a field whose group is
 * skipped keeps its in-struct default. Operations other than kSignPfx and kBeginSignature return
 * before the last group. check_ltv_encryption is a separate step on a filled record, which neither
 * reading function runs.
 */
#include "options/sign_options.h"

#include <initializer_list>

#include "options/options_json.h"
#include "pdf/pdf_date.h"

namespace ovlix {
namespace {

using nlohmann::json;

bool one_of(Operation op, std::initializer_list<Operation> readers) {
  for (Operation reader : readers) {
    if (op == reader) return true;
  }
  return false;
}

// A signing time must be a PDF date: readers take a malformed /M for a date
// long past, or refuse the signature.
Result<std::optional<std::string>> read_signing_time(const json& doc) {
  std::optional<std::string> time = read_text(doc, keys::signing_time);
  // An absent time skips the check and is returned as an empty optional, not as an error.
  if (time && !pdf::is_pdf_date(*time)) {
    return make_error("signing_time: '" + *time + "' is not a PDF date (use " +
                      std::string(pdf::kPdfDateForm) + ", every field after the year optional)");
  }
  return time;
}

}  // namespace

std::optional<int> SignOptions::certification_level() const {
  // The range is tested on the full 64-bit value before narrowing, so 4294967298 gives no level
  // instead of wrapping to 2.
  if (certify >= 1 && certify <= 3) return static_cast<int>(certify);
  return std::nullopt;
}

Result<SignOptions> read_sign_options(const json& doc, Operation op) {
  using enum Operation;
  SignOptions o;
  o.operation = op;

  if (one_of(op, {kSignPfx, kSignField, kCmsPfx})) {
    o.password = read_text(doc, keys::password).value_or("");
  }
  // A key held elsewhere has no password here.
  if (one_of(op, {kSignPfx, kSignField, kCmsPfx, kBeginSignature})) {
    o.hash_algo = read_text(doc, keys::hash_algo).value_or(o.hash_algo);
    o.rsa_pss = read_flag(doc, keys::rsa_pss).value_or(false);
  }
  if (one_of(op, {kSignPfx, kSignField, kPrepare, kCmsPfx, kBeginSignature})) {
    // With the key absent, kPrepare and kCmsPfx get false and the other three get true.
    o.pades = read_flag(doc, keys::pades).value_or(one_of(op, {kSignPfx, kSignField, kBeginSignature}));
  }
  if (one_of(op, {kSignPfx, kCmsPfx, kBeginSignature})) o.timestamp = read_flag(doc, keys::timestamp).value_or(false);
  // Must follow the timestamp read above, because kCmsPfx looks at the authority keys only when
  // o.timestamp came out true.
  if (one_of(op, {kSignPfx, kDocTimestamp, kBeginSignature}) || (op == kCmsPfx && o.timestamp)) {
    o.tsa_url = read_text(doc, keys::tsa_url);
    o.tsa_fallback = read_flag(doc, keys::tsa_fallback).value_or(true);
  }
  if (op == kCmsPfx) o.revocation = read_flag(doc, keys::revocation).value_or(false);

  if (one_of(op, {kSignPfx, kSignField, kPrepare, kPrepareFields, kBeginSignature})) {
    o.field_name = read_text(doc, keys::field_name).value_or(o.field_name);
  }
  if (one_of(op, {kSignPfx, kPrepare, kBeginSignature})) {
    o.certify = read_signed(doc, keys::certify).value_or(0);
    o.mode = read_text(doc, keys::mode).value_or(o.mode);
  }
  // prepare writes empty reason, location and signer name texts as given.
  const auto read_shown_text = op == kPrepare ? read_string : read_text;
  if (one_of(op, {kSignPfx, kSignField, kPrepare, kBeginSignature})) {
    o.reason = read_shown_text(doc, keys::reason);
    o.location = read_shown_text(doc, keys::location);
  }
  if (one_of(op, {kSignPfx, kPrepare, kBeginSignature})) o.signer_name = read_shown_text(doc, keys::signer_name);

  if (one_of(op, {kSignPfx, kPrepare, kDocTimestamp, kBeginSignature})) {
    // Without the key, kSignPfx and kBeginSignature get 0, while kPrepare and kDocTimestamp get a
    // fixed 16384.
    o.contents_size =
        read_count(doc, keys::contents_size).value_or(one_of(op, {kSignPfx, kBeginSignature}) ? 0 : 16384);
  }
  if (one_of(op, {kSignPfx, kPrepare, kPrepareFields, kBeginSignature})) o.placements = read_placements(doc);

  // For the other operations the fields below stay at their struct defaults, and a malformed
  // signing_time in their document is not reported.
  if (!one_of(op, {kSignPfx, kBeginSignature})) return o;
  o.tsa_auth = read_credentials(doc, keys::tsa_auth);
  o.ltv = read_flag(doc, keys::ltv).value_or(false);
  o.lta = read_flag(doc, keys::lta).value_or(false);
  o.doc_tsa_url_given = read_text(doc, keys::doc_tsa_url);
  o.doc_tsa_auth_given = read_credentials(doc, keys::doc_tsa_auth);
  o.embed_revocation = read_flag(doc, keys::embed_revocation).value_or(false);
  OVLIX_TRY_ASSIGN(o.signing_time, read_signing_time(doc));
  o.lock_fields = read_text_list(doc, keys::lock_fields);
  o.open_password = read_text(doc, keys::open_password);
  o.encrypt_password = read_text(doc, keys::encrypt_password);
  o.owner_password = read_text(doc, keys::owner_password);
  o.verify = read_flag(doc, keys::verify).value_or(false);
  if (op == kSignPfx) o.sync_output = read_flag(doc, keys::sync_output).value_or(true);
  // When verify is true these flags stay false, yet check_expiry(), check_crl() and check_ocsp()
  // still return true because each one ORs in verify.
  if (!o.verify) {
    o.verify_expiry = read_flag(doc, keys::verify_expiry).value_or(false);
    o.verify_crl = read_flag(doc, keys::verify_crl).value_or(false);
    o.verify_ocsp = read_flag(doc, keys::verify_ocsp).value_or(false);
  }
  o.trusted_roots = read_text_list(doc, keys::trusted_roots);
  return o;
}

Result<SignOptions> parse_sign_options(std::string_view text, Operation op) {
  OVLIX_TRY_ASSIGN(const json doc, parse_options_json(text));
  return read_sign_options(doc, op);
}

Result<void> check_ltv_encryption(const SignOptions& options) {
  // Applies to kBeginSignature as well as kSignPfx. ltv_effective() makes lta alone enough to
  // refuse encrypt_password.
  if ((options.operation == Operation::kSignPfx || options.operation == Operation::kBeginSignature) &&
      options.ltv_effective() &&
      options.encrypt_password) {
    return make_error("encrypted output is not supported together with ltv/lta (use B-B or B-T)");
  }
  return {};
}

}  // namespace ovlix
