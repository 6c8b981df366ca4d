/*
 * Assembles the JSON report for an open PDF from the section builders. Pages, form fields and
 * signatures are gathered first because sections depend on them: signature reading takes the field
 * list, and the form section takes the page index and the signer names that signature reading
 * found. The keys appear in the order of assignment.
 */
#include "inspect/document_report.h"

#include "fields/field_tree.h"
#include "inspect/form_info.h"
#include "inspect/page_info.h"
#include "inspect/signature_info.h"

namespace ovlix::inspect {
namespace {

// The header's version, or the catalog's /Version when that is later (an
// update may raise the version without rewriting the header).
std::string effective_version(QPDF& qpdf) {
  const std::string header = qpdf.getPDFVersion();
  QPDFObjectHandle catalog_version = qpdf.getRoot().getKey("/Version");
  if (!catalog_version.isName()) return header;
  const std::string catalog = catalog_version.getName().substr(1);
  // Maps major.minor to major * 1000 + minor, so 1.7 gives 1007 and 2.0 gives 2000. Malformed text
  // gives -1 and so loses to a readable version; on a tie the header wins.
  auto as_number = [](const std::string& text) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return -1;
    for (size_t i = 0; i < text.size(); ++i) {
      if (i != dot && (text[i] < '0' || text[i] > '9')) return -1;
    }
    // Eight characters, dot included, keep the result within int: 999999.9 gives 999999009.
    if (text.size() > 8) return -1;
    return std::stoi(text.substr(0, dot)) * 1000 + std::stoi(text.substr(dot + 1));
  };
  return as_number(catalog) > as_number(header) ? catalog : header;
}

}  // namespace

nlohmann::ordered_json document_report(QPDF& qpdf, ByteView pdf, const PasswordUse& password) {
  const std::vector<QPDFObjectHandle>& pages = qpdf.getAllPages();
  const std::vector<fields::FormField> fields = fields::all_form_fields(qpdf);
  SignatureReports signatures = signatures_report(qpdf, pdf, fields, password.text);

  nlohmann::ordered_json report;
  report["pdf_version"] = effective_version(qpdf);
  report["file_size"] = pdf.size();
  report["encryption"] = encryption_report(qpdf, password);
  report["page_count"] = pages.size();
  report["pages"] = pages_report(pages);
  report["form"] = form_report(qpdf, fields, index_pages(pages), signatures.signer_by_field);
  report["signatures"] = std::move(signatures.signatures);
  report["document_timestamps"] = std::move(signatures.document_timestamps);
  return report;
}

}  // namespace ovlix::inspect
