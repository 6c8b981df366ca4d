#include "inspect/signature_info.h"

#include <array>
#include <limits>

#include "inspect/cms_summary.h"
#include "verify/revisions.h"

namespace ovlix::inspect {
namespace {

nlohmann::ordered_json text_or_null(QPDFObjectHandle value) {
  if (!value.isString()) return nullptr;
  return value.getUTF8Value();
}

nlohmann::ordered_json name_or_null(QPDFObjectHandle value) {
  if (!value.isName()) return nullptr;
  return value.getName().substr(1);
}

bool is_document_timestamp(QPDFObjectHandle value) {
  return value.getKey("/Type").isNameAndEquals("/DocTimeStamp") ||
         value.getKey("/SubFilter").isNameAndEquals("/ETSI.RFC3161");
}

// The DocMDP permission (1 to 3) of a certification signature; null for an
// approval signature.
nlohmann::ordered_json certification_level(QPDFObjectHandle value) {
  QPDFObjectHandle references = value.getKey("/Reference");
  if (!references.isArray()) return nullptr;
  for (QPDFObjectHandle reference : references.getArrayAsVector()) {
    if (!reference.isDictionary() || !reference.getKey("/TransformMethod").isNameAndEquals("/DocMDP")) continue;
    QPDFObjectHandle permission = reference.getKey("/TransformParams").getKey("/P");
    // An absent /P means 2.
    if (!permission.isInteger()) return 2;
    return permission.getIntValue();
  }
  return nullptr;
}

struct Coverage {
  nlohmann::ordered_json byte_range = nullptr;
  bool whole_file = false;
  std::optional<int> revision;
};

// The /ByteRange's four numbers, when they are non-negative integers.
std::optional<std::array<long long, 4>> byte_range_of(QPDFObjectHandle value) {
  QPDFObjectHandle range = value.getKey("/ByteRange");
  if (!range.isArray() || range.getArrayNItems() != 4) return std::nullopt;
  std::array<long long, 4> numbers{};
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = range.getArrayItem(i);
    if (!item.isInteger() || item.getIntValue() < 0) return std::nullopt;
    numbers[i] = item.getIntValue();
  }
  return numbers;
}

// Where the byte range's second part ends, when that fits.
std::optional<uint64_t> covered_end_of(const std::array<long long, 4>& numbers) {
  if (numbers[2] > std::numeric_limits<long long>::max() - numbers[3]) return std::nullopt;
  return static_cast<uint64_t>(numbers[2] + numbers[3]);
}

Coverage coverage_of(QPDFObjectHandle value, uint64_t file_size, const std::vector<uint64_t>& revision_ends) {
  Coverage coverage;
  const auto numbers = byte_range_of(value);
  if (!numbers) return coverage;
  coverage.byte_range = std::vector<long long>(numbers->begin(), numbers->end());
  const std::optional<uint64_t> covered_end = covered_end_of(*numbers);
  if (!covered_end) return coverage;
  coverage.whole_file = (*numbers)[0] == 0 && *covered_end == file_size;
  const int revision = verify::coverage_of(revision_ends, file_size, *covered_end).revision;
  if (revision != 0) coverage.revision = revision;
  return coverage;
}

nlohmann::ordered_json entry_for(const fields::FormField& field, QPDFObjectHandle value, const CmsSummary& cms,
                         const Coverage& coverage, size_t revisions) {
  nlohmann::ordered_json entry = {
      {"field", field.full_name},
      {"sub_filter", name_or_null(value.getKey("/SubFilter"))},
      {"signer", cms.signer.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(cms.signer)},
      {"name", text_or_null(value.getKey("/Name"))},
      {"signing_time", text_or_null(value.getKey("/M"))},
  };
  if (is_document_timestamp(value)) {
    entry["time"] = cms.token_time ? nlohmann::ordered_json(*cms.token_time) : nlohmann::ordered_json(nullptr);
  } else {
    entry["reason"] = text_or_null(value.getKey("/Reason"));
    entry["location"] = text_or_null(value.getKey("/Location"));
    entry["timestamp_time"] = cms.timestamp_time ? nlohmann::ordered_json(*cms.timestamp_time) : nlohmann::ordered_json(nullptr);
    entry["certification"] = certification_level(value);
  }
  entry["byte_range"] = coverage.byte_range;
  entry["covers_whole_file"] = coverage.whole_file;
  entry["revision"] = coverage.revision ? nlohmann::ordered_json(*coverage.revision) : nlohmann::ordered_json(nullptr);
  entry["revisions"] = revisions;
  return entry;
}

}  // namespace

QPDFObjectHandle signature_value(QPDFObjectHandle field) {
  QPDFObjectHandle value = field.getKey("/V");
  if (value.isDictionary() && value.hasKey("/Contents")) return value;
  return QPDFObjectHandle::newNull();
}

SignatureReports signatures_report(QPDF& qpdf, ByteView pdf, const std::vector<fields::FormField>& fields) {
  SignatureReports reports;
  // The revisions come from the cross-reference chain; the byte ranges'
  // ends serve only when that chain does not read.
  std::vector<uint64_t> range_ends;
  for (const fields::FormField& field : fields) {
    if (fields::field_type(field.dict) != "/Sig") continue;
    QPDFObjectHandle value = signature_value(field.dict);
    if (value.isNull()) continue;
    const auto numbers = byte_range_of(value);
    if (const auto end = numbers ? covered_end_of(*numbers) : std::nullopt) range_ends.push_back(*end);
  }
  const std::vector<uint64_t> ends = verify::find_revisions(pdf, range_ends).ends;
  // A value shared by several fields is read once.
  std::map<QPDFObjGen, CmsSummary> summaries;
  for (const fields::FormField& field : fields) {
    if (fields::field_type(field.dict) != "/Sig") continue;
    QPDFObjectHandle value = signature_value(field.dict);
    if (value.isNull()) continue;
    const QPDFObjGen key = value.isIndirect() ? value.getObjGen() : field.dict.getObjGen();
    auto summary = summaries.find(key);
    if (summary == summaries.end()) {
      QPDFObjectHandle contents = value.getKey("/Contents");
      const std::string cms_bytes = contents.isString() ? contents.getStringValue() : std::string();
      summary = summaries.emplace(key, summarize_cms(as_bytes(cms_bytes))).first;
    }
    const CmsSummary& cms = summary->second;
    reports.signer_by_field[field.dict.getObjGen()] = cms.signer;
    const nlohmann::ordered_json entry = entry_for(field, value, cms, coverage_of(value, pdf.size(), ends), ends.size());
    (is_document_timestamp(value) ? reports.document_timestamps : reports.signatures).push_back(entry);
  }
  return reports;
}

}  // namespace ovlix::inspect
