#include "ops/document_info.h"

#include <memory>
#include <optional>

#include <qpdf/QPDF.hh>

#include "inspect/document_report.h"
#include "options/info_options.h"
#include "pdf/object_model_errors.h"
#include "pdf/qpdf_session.h"

namespace ovlix {
namespace {

struct OpenedForReading {
  std::unique_ptr<QPDF> qpdf;
  inspect::PasswordUse password;
};

// With the password in each of its forms, then without one: a file whose
// user password is empty opens either way, and the report says whether the
// given password was the one that opened it.
Result<OpenedForReading> open_for_reading(ByteView pdf, const std::optional<std::string>& password) {
  OpenedForReading opened;
  opened.password.given = password.has_value();
  pdf::OpenAttempt attempt = password ? pdf::attempt_open_with_password(pdf, *password) : pdf::attempt_open(pdf);
  if (attempt.qpdf) {
    opened.qpdf = std::move(attempt.qpdf);
    opened.password.accepted = attempt.opened_by_password;
    if (attempt.opened_by_password) opened.password.text = *password;
    return opened;
  }
  if (attempt.failure.cause != pdf::OpenFailure::Cause::kPassword) return attempt.failure.at("load PDF");
  if (password) return make_error("could not open the PDF with the password given (wrong password?)");
  return make_error("the PDF is password-protected: give its password as \"password\"");
}

}  // namespace

Result<std::string> document_info(ByteView pdf, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const InfoOptions options, read_info_options(options_text));
  OVLIX_TRY_ASSIGN(OpenedForReading opened, open_for_reading(pdf, options.password));
  return pdf::object_model_call(
      [&]() -> Result<std::string> {
        const nlohmann::ordered_json report = inspect::document_report(*opened.qpdf, pdf, opened.password);
        // Text from the file that is not UTF-8 is shown with replacement
        // characters rather than refused.
        return report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      },
      "read PDF");
}

}  // namespace ovlix
