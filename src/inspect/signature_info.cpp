/*
 * Builds one JSON report entry for each field of type /Sig that has a signature value.
 * signatures_report goes through the fields twice: the first pass gathers the ends of the byte
 * ranges, which feed the revision map; the second summarizes the CMS bytes, judges the byte range
 * against that map and has entry_for lay out the result. Text and name entries that are absent or
 * of another type are reported as null.
 */
#include "inspect/signature_info.h"

#include "inspect/cms_summary.h"
#include "pdf/signature_coverage.h"

namespace ovlix::inspect {
namespace {

nlohmann::ordered_json text_or_null(QPDFObjectHandle value) {
  if (!value.isString()) return nullptr;
  return value.getUTF8Value();
}

nlohmann::ordered_json name_or_null(QPDFObjectHandle value) {
  if (!value.isName()) return nullptr;
  // getName includes the leading slash, which the report leaves out: "/ETSI.RFC3161" becomes
  // "ETSI.RFC3161".
  return value.getName().substr(1);
}

// Either mark is enough. entry_for picks an entry's keys by this test and signatures_report picks
// the list by it, so the two have to keep using the same one.
bool is_document_timestamp(QPDFObjectHandle value) {
  return value.getKey("/Type").isNameAndEquals("/DocTimeStamp") ||
         value.getKey("/SubFilter").isNameAndEquals("/ETSI.RFC3161");
}

// The DocMDP permission (1 to 3) of a certification signature; null for an
// approval signature.
nlohmann::ordered_json certification_level(QPDFObjectHandle value) {
  QPDFObjectHandle references = value.getKey("/Reference");
  if (!references.isArray()) return nullptr;
  // The first DocMDP reference decides; those after it are not looked at.
  for (QPDFObjectHandle reference : references.getArrayAsVector()) {
    if (!reference.isDictionary() || !reference.getKey("/TransformMethod").isNameAndEquals("/DocMDP")) continue;
    QPDFObjectHandle permission = reference.getKey("/TransformParams").getKey("/P");
    // An absent /P means 2.
    if (!permission.isInteger()) return 2;
    return permission.getIntValue();
  }
  return nullptr;
}

nlohmann::ordered_json entry_for(const fields::FormField& field, QPDFObjectHandle value, const CmsSummary& cms,
                                 const pdf::RangeJudgement& coverage, size_t revisions) {
  // ordered_json keeps insertion order, so the order of the statements in this function is the
  // order of the keys in the report.
  nlohmann::ordered_json entry = {
      {"field", field.full_name},
      {"sub_filter", name_or_null(value.getKey("/SubFilter"))},
      {"signer", cms.signer.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(cms.signer)},
      {"name", text_or_null(value.getKey("/Name"))},
      {"signing_time", text_or_null(value.getKey("/M"))},
  };
  if (is_document_timestamp(value)) {
    // Both branches are made JSON values explicitly, since a bare nullptr beside a string would
    // not give a JSON null.
    entry["time"] = cms.token_time ? nlohmann::ordered_json(*cms.token_time) : nlohmann::ordered_json(nullptr);
  } else {
    entry["reason"] = text_or_null(value.getKey("/Reason"));
    entry["location"] = text_or_null(value.getKey("/Location"));
    entry["timestamp_time"] = cms.timestamp_time ? nlohmann::ordered_json(*cms.timestamp_time) : nlohmann::ordered_json(nullptr);
    entry["certification"] = certification_level(value);
  }
  const auto numbers = pdf::byte_range_numbers(value);
  entry["byte_range"] = numbers ? nlohmann::ordered_json(*numbers) : nlohmann::ordered_json(nullptr);
  entry["covers_whole_file"] = coverage.coverage.whole_file;
  // Revisions count from 1; a 0 here stands for no matching revision and is reported as null.
  entry["revision"] = coverage.coverage.revision != 0 ? nlohmann::ordered_json(coverage.coverage.revision)
                                                      : nlohmann::ordered_json(nullptr);
  entry["revisions"] = revisions;
  entry["coverage_problem"] =
      coverage.problem.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(coverage.problem);
  return entry;
}

}  // namespace

QPDFObjectHandle signature_value(QPDFObjectHandle field) {
  // Only the dictionary passed in is consulted; a /V held by a parent field is not looked up here.
  QPDFObjectHandle value = field.getKey("/V");
  if (value.isDictionary() && value.hasKey("/Contents")) return value;
  return QPDFObjectHandle::newNull();
}

SignatureReports signatures_report(QPDF& qpdf, ByteView pdf, const std::vector<fields::FormField>& fields,
                                   const std::string& password) {
  SignatureReports reports;
  // The revisions come from the cross-reference chain; the byte ranges'
  // ends serve only when that chain does not read.
  std::vector<uint64_t> range_ends;
  // This pass has to finish before the revisions are sought, because each range is judged against
  // one map built from all the ends. An end of 0 contributes nothing.
  for (const fields::FormField& field : fields) {
    if (fields::field_type(field.dict) != "/Sig") continue;
    QPDFObjectHandle value = signature_value(field.dict);
    if (value.isNull()) continue;
    if (const uint64_t end = pdf::covered_end(pdf::byte_range_numbers(value)); end != 0) range_ends.push_back(end);
  }
  const pdf::RevisionMap revisions = pdf::find_revisions(pdf, range_ends);
  pdf::RevisionReader reader(pdf, password);
  // A value shared by several fields is read once.
  std::map<QPDFObjGen, CmsSummary> summaries;
  for (const fields::FormField& field : fields) {
    if (fields::field_type(field.dict) != "/Sig") continue;
    QPDFObjectHandle value = signature_value(field.dict);
    if (value.isNull()) continue;
    const pdf::SignatureHolder holder = pdf::holder_of(field.dict, value);
    // The cache is keyed by the object that holder_of names, so fields with the same holder share
    // one summary.
    auto summary = summaries.find(holder.object);
    if (summary == summaries.end()) {
      QPDFObjectHandle contents = value.getKey("/Contents");
      // A /Contents that is not a string gives empty bytes. Their summary is stored as well, so
      // the code below always has one to refer to.
      const std::string cms_bytes = contents.isString() ? contents.getStringValue() : std::string();
      summary = summaries.emplace(holder.object, summarize_cms(as_bytes(cms_bytes))).first;
    }
    const CmsSummary& cms = summary->second;
    // Recorded even when the name is empty, so the map's keys are the signed fields and not just
    // those with a known signer.
    reports.signer_by_field[field.dict.getObjGen()] = cms.signer;
    const pdf::RangeJudgement coverage =
        pdf::judge_byte_range(pdf, revisions, pdf::byte_range_numbers(value), holder, reader);
    // Each entry carries the same total: "revision" 1 with "revisions" 2 means that another
    // revision follows the signed one.
    const nlohmann::ordered_json entry = entry_for(field, value, cms, coverage, revisions.ends.size());
    (is_document_timestamp(value) ? reports.document_timestamps : reports.signatures).push_back(entry);
  }
  return reports;
}

}  // namespace ovlix::inspect
