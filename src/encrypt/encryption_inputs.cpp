/*
 * Checks the inputs of an encryption run: converts both passwords to the bytes that are stored,
 * and refuses a PDF whose signatures a rewrite would break.
 */
#include "encrypt/encryption_inputs.h"

#include "pdf/signature_count.h"
#include "pdf/pdf_doc_encoding.h"
#include "pdf/qpdf_session.h"

namespace ovlix {
namespace {

// `option` leads the message, so the caller learns which password cannot be encoded.
Result<std::string> stored_password(const std::string& utf8, const char* option) {
  auto encoded = pdf::to_pdf_doc_encoding(utf8);
  if (!encoded.ok()) {
    return make_error(std::string(option) + ": " + encoded.message() +
                      " (R4 passwords are PDFDocEncoding)");
  }
  return encoded;
}

}  // namespace

Result<EncryptionPasswords> encryption_passwords(const std::string& user, const std::string& owner) {
  EncryptionPasswords passwords;
  // The user password first: an owner password that falls back to it fails
  // with it, under its own option's name.
  OVLIX_TRY_ASSIGN(passwords.user, stored_password(user, "encrypt_password"));
  OVLIX_TRY_ASSIGN(passwords.owner, stored_password(owner, "owner_password"));
  return passwords;
}

Result<void> check_no_signatures_to_break(ByteView pdf) {
  auto opened = pdf::open_qpdf(pdf);
  // A PDF that does not open passes: this check reports signatures only, and its success says
  // nothing about whether the file can be read.
  if (!opened.ok()) return {};
  const size_t signatures = pdf::count_signatures(**opened);
  if (signatures == 0) return {};
  return make_error("encrypt_password would rewrite the whole file and break its " +
                    std::to_string(signatures) + " existing signature" + (signatures == 1 ? "" : "s"));
}

}  // namespace ovlix
