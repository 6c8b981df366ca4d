#include "ops/document_info.h"

#include <memory>
#include <optional>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include "inspect/document_report.h"
#include "options/json_values.h"
#include "options/options_json.h"
#include "pdfutil/input_bounds.h"
#include "pdfutil/object_model_errors.h"
#include "pdfutil/qpdf_session.h"

namespace ovlix {
namespace {

struct Attempt {
  std::unique_ptr<QPDF> qpdf;
  bool wrong_password = false;
  std::string message;
};

// One try at opening; a refused password is told apart from damage.
Attempt try_open(ByteView pdf, const char* password) {
  static const char kEmpty = 0;
  const char* data = pdf.empty() ? &kEmpty : reinterpret_cast<const char*>(pdf.data());
  Attempt attempt;
  try {
    auto qpdf = std::make_unique<QPDF>();
    qpdf->setSuppressWarnings(true);
    qpdf->processMemoryFile("input", data, pdf.size(), password);
    attempt.qpdf = std::move(qpdf);
  } catch (const QPDFExc& e) {
    attempt.wrong_password = e.getErrorCode() == qpdf_e_password;
    attempt.message = e.what();
  } catch (const std::exception& e) {
    attempt.message = e.what();
  }
  return attempt;
}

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
  if (password) {
    for (const std::string& form : pdf::password_forms(*password)) {
      Attempt attempt = try_open(pdf, form.c_str());
      if (attempt.qpdf) {
        opened.qpdf = std::move(attempt.qpdf);
        opened.password.accepted = true;
        opened.password.text = form;
        break;
      }
      if (!attempt.wrong_password) return with_prefix("load PDF", attempt.message);
    }
  }
  if (!opened.qpdf) {
    Attempt attempt = try_open(pdf, nullptr);
    if (attempt.wrong_password) {
      if (password) return make_error("could not open the PDF with the password given (wrong password?)");
      return make_error("the PDF is password-protected: give its password as \"password\"");
    }
    if (!attempt.qpdf) return with_prefix("load PDF", attempt.message);
    opened.qpdf = std::move(attempt.qpdf);
  }
  if (auto checked = pdf::check_object_streams(*opened.qpdf); !checked.ok()) {
    return with_prefix("load PDF", checked.message());
  }
  return opened;
}

}  // namespace

Result<std::string> document_info(ByteView pdf, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const nlohmann::json options, parse_options_json(options_text));
  OVLIX_TRY_ASSIGN(OpenedForReading opened, open_for_reading(pdf, read_string(options, keys::password)));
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
