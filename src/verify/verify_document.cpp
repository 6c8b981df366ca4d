/*
 * Verifies the signatures and document timestamps of a PDF and writes the findings as one JSON
 * report. verify_document loads the trust roots, opens the file and hands both to a Verifier,
 * whose run() reads the security store, collects the signature fields into entries, maps their
 * byte ranges to revisions and sorts them by how far they cover. The entries are then checked from
 * last to first, because a verified document timestamp sets the moment for those before it. A
 * second pass, from first to last, works out the PAdES level and writes the JSON that the overall
 * verdict follows from.
 */
#include "verify/verify_document.h"

#include <ctime>

#include "crypto/openssl_support.h"
#include "pdf/pdf_date.h"
#include "pdf/object_model_errors.h"
#include "pdf/qpdf_session.h"
#include "verify/cms_signature.h"
#include "verify/issuer_download.h"
#include "verify/modifications.h"
#include "verify/pades_level.h"
#include "pdf/revisions.h"
#include "verify/revocation_check.h"
#include "verify/signature_fields.h"
#include "verify/timestamp_check.h"
#include "verify/trust_chain.h"

namespace ovlix::verify {
namespace {

using nlohmann::json;

// Everything gathered about one entry before the report is written.
struct Entry {
  SignatureField field;
  pdf::Coverage coverage;
  std::string range_problem;                   // why no digest can be taken over the byte range
  std::string coverage_problem;                // why the byte range does not cover its revision
  // Views into the caller's PDF bytes, not copies, so those bytes must outlive the entry.
  ByteParts covered;
  CmsCheck cms;                                // signatures
  std::optional<TimestampCheck> timestamp;     // signature timestamp, or the document timestamp itself
  ChainCheck chain;
  // The signer's chain, or the authority's chain when the entry is a document timestamp.
  std::vector<CertificateStatus> revocation;
  std::vector<CertificateStatus> timestamp_revocation;  // the signature timestamp's authority chain
  std::optional<ModificationReport> modifications;
  std::string modification_problem;
  // The time the chain and the revocation answers are judged at; a valid signature timestamp may
  // replace it midway through check_signature.
  int64_t moment = 0;
  std::string moment_source;
  bool store_after = false;                    // a security store exists in a later revision
  std::optional<PadesLevel> level;
  std::vector<std::string> level_missing;      // what the levels above `level` lack
};

json certificate_json(X509* cert) {
  // A signature whose signer was not found reports null instead of an object of empty texts.
  if (cert == nullptr) return nullptr;
  return {{"subject", name_text(X509_get_subject_name(cert))},
          {"issuer", name_text(X509_get_issuer_name(cert))},
          {"serial", serial_text(cert)},
          {"not_before", time_text(X509_get0_notBefore(cert))},
          {"not_after", time_text(X509_get0_notAfter(cert))}};
}

// What the /DSS dictionary of the document yields. `present` records only that the dictionary
// exists: it can be true while the certificates and the revocation material are empty.
struct StoreContents {
  bool present = false;
  X509StackPtr certificates{sk_X509_new_null()};
  RevocationMaterial material;
};

// A store stream whose filters cannot be undone reads as empty: its
// contents are then simply not found, as with a missing entry.
Bytes stream_bytes(QPDFObjectHandle stream) {
  return pdf::object_model_or(
      [&] {
        auto data = stream.getStreamData(qpdf_dl_generalized);
        return Bytes(data->getBuffer(), data->getBuffer() + data->getSize());
      },
      Bytes());
}

StoreContents read_store(QPDF& doc) {
  StoreContents out;
  QPDFObjectHandle store = doc.getRoot().getKey("/DSS");
  if (!store.isDictionary()) return out;
  out.present = true;
  // A missing key or one that is not an array adds nothing, and array items that are not streams
  // are skipped, so a damaged store gives less material and no error.
  const auto each = [&](const char* key, auto&& take) {
    QPDFObjectHandle array = store.getKey(key);
    if (!array.isArray()) return;
    for (QPDFObjectHandle item : array.getArrayAsVector()) {
      if (item.isStream()) take(stream_bytes(item));
    }
  };
  each("/Certs", [&](Bytes der) {
    // release() hands the reference to the stack; bytes that do not parse as a certificate are
    // dropped.
    if (X509Handle cert = parse_certificate(der)) sk_X509_push(out.certificates.get(), cert.release());
  });
  each("/CRLs", [&](Bytes der) { out.material.crls.push_back(std::move(der)); });
  each("/OCSPs", [&](Bytes der) { out.material.ocsp_responses.push_back(std::move(der)); });
  return out;
}

// Adds the certificates of `from` to `to`, taking a reference for each so that both stacks can
// free theirs independently. A null `from` adds nothing.
void append(STACK_OF(X509)* to, STACK_OF(X509)* from) {
  for (int i = 0; from != nullptr && i < sk_X509_num(from); ++i) {
    X509* cert = sk_X509_value(from, i);
    X509_up_ref(cert);
    sk_X509_push(to, cert);
  }
}

// Reduces a chain's statuses to the worst one. Revoked ends the search, unknown overrides good,
// and good replaces only the initial not_checked: good, unknown, good gives unknown, while good,
// not_checked gives good. An empty list gives not_checked.
std::string revocation_verdict(const std::vector<CertificateStatus>& statuses) {
  std::string verdict = "not_checked";
  for (const CertificateStatus& s : statuses) {
    if (s.status == "revoked") return "revoked";
    if (s.status == "unknown") verdict = "unknown";
    if (s.status == "good" && verdict == "not_checked") verdict = "good";
  }
  return verdict;
}

// Holds the state of one verification. run() appends to the entries, so it is to be called once
// per object; it also fills the store and the revision ends, and the check methods read these and
// write their results into the entry they are given. Options, roots and the document are held by
// reference and must outlive the object.
class Verifier {
 public:
  Verifier(ByteView pdf, const VerifyOptions& options, const TrustRoots& roots, QPDF& doc)
      : pdf_(pdf), options_(options), roots_(roots), doc_(doc), revision_reader_(pdf, options.password) {
    // Without the online option there is no downloader, so downloads() returns null and chain
    // building uses only the certificates at hand.
    if (options.online) downloads_.emplace(curl_network());
  }

  json run() {
    store_ = read_store(doc_);
    std::vector<uint64_t> range_ends;
    for (SignatureField& field : signature_fields(doc_)) {
      Entry entry;
      entry.field = std::move(field);
      // The ends are gathered for all fields before find_revisions, which takes them as input; an
      // end of 0 is left out.
      if (const uint64_t end = pdf::covered_end(entry.field.byte_range); end != 0) range_ends.push_back(end);
      entries_.push_back(std::move(entry));
    }
    pdf::RevisionMap revisions = pdf::find_revisions(pdf_, range_ends);
    ends_ = revisions.ends;
    for (Entry& entry : entries_) {
      const pdf::RangeJudgement judgement =
          pdf::judge_byte_range(pdf_, revisions, entry.field.byte_range, entry.field.holder, revision_reader_);
      entry.coverage = judgement.coverage;
      entry.range_problem = judgement.unreadable;
      entry.coverage_problem = judgement.problem;
      for (const pdf::ByteSpan& part : judgement.parts) entry.covered.push_back(pdf_.subspan(part.offset, part.length));
    }
    // Later entries first: a verified document timestamp proves the time
    // at which everything it covers is judged.
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.coverage.covered_end < b.coverage.covered_end; });
    // Counts down without letting the unsigned index pass below zero: with three entries i is 2,
    // 1, 0. choose_moment looks only at higher indexes, which have been checked by then.
    for (size_t i = entries_.size(); i-- > 0;) {
      Entry& entry = entries_[i];
      choose_moment(entry, i);
      if (entry.field.document_timestamp) check_document_timestamp(entry);
      else check_signature(entry);
      check_modifications(entry);
    }
    json report = json::object();
    json list = json::array();
    bool any_invalid = false, any_untrusted = false;
    for (size_t i = 0; i < entries_.size(); ++i) {
      entries_[i].level = pades_level(entries_[i], i, entries_[i].level_missing);
      json item = entry_json(entries_[i]);
      any_invalid = any_invalid || item["verdict"] == "invalid";
      any_untrusted = any_untrusted || item["verdict"] == "not_trusted";
      list.push_back(std::move(item));
    }
    report["signature_count"] = entries_.size();
    report["revisions"] = ends_.size();
    report["revision_boundaries"] = revisions.source;
    report["file_size"] = pdf_.size();
    report["security_store"] = store_.present;
    report["trust"] = roots_.system_store() ? "system store" : "given roots";
    report["signatures"] = std::move(list);
    // Invalid outweighs not_trusted, which outweighs valid: one untrusted signature beside a valid
    // one makes the document not_trusted. A file without entries gets its own verdict instead of
    // valid.
    report["verdict"] = entries_.empty() ? "no_signatures" : any_invalid ? "invalid" : any_untrusted ? "not_trusted" : "valid";
    return report;
  }

 private:
  IssuerDownloads* downloads() { return downloads_ ? &*downloads_ : nullptr; }

  // A verified document timestamp over the entry proves it existed then.
  void choose_moment(Entry& entry, size_t index) {
    // A time given by the caller wins over any timestamp, here and in check_signature.
    if (options_.time) {
      entry.moment = *options_.time;
      entry.moment_source = "option";
      return;
    }
    entry.moment = static_cast<int64_t>(time(nullptr));
    entry.moment_source = "now";
    // Entries are sorted by covered end, so the first match is the timestamp that covers least
    // beyond this entry. For a signature ending at 1000 and valid timestamps ending at 5000 and
    // 9000, the one at 5000 sets the moment. Ranges with the same end do not qualify.
    for (size_t j = index + 1; j < entries_.size(); ++j) {
      const Entry& later = entries_[j];
      if (later.field.document_timestamp && later.coverage_problem.empty() && later.timestamp &&
          later.timestamp->valid() && later.coverage.covered_end > entry.coverage.covered_end) {
        entry.moment = later.timestamp->time;
        entry.moment_source = "document timestamp";
        return;
      }
    }
  }

  // Candidate certificates for chain building: the signature's own, if given, then those of the
  // security store. They are passed on as untrusted and gain no trust from being here.
  X509StackPtr helpers(STACK_OF(X509)* own) const {
    X509StackPtr all(sk_X509_new_null());
    append(all.get(), own);
    append(all.get(), store_.certificates.get());
    return all;
  }

  void check_document_timestamp(Entry& entry) {
    // With no digest to take, `timestamp` stays empty, and entry_json reports the entry as not
    // intact.
    if (!entry.range_problem.empty()) return;
    X509StackPtr extra = helpers(nullptr);
    entry.timestamp =
        check_timestamp(der_value(entry.field.contents), entry.covered, roots_, extra.get(), entry.moment, downloads());
    entry.chain.trusted = entry.timestamp->trusted;
    if (!entry.timestamp->chain.empty()) {
      entry.revocation = check_revocation(entry.timestamp->chain, store_.material, roots_, entry.moment, options_.online);
    }
  }

  void check_signature(Entry& entry) {
    if (!entry.range_problem.empty()) return;
    entry.cms = check_cms(der_value(entry.field.contents), entry.covered, encapsulation_of(entry.field.sub_filter));
    // Without a signer there is no certificate to build a chain from, so the chain stays untrusted
    // and its revocation unchecked.
    if (!entry.cms.signer) return;
    X509StackPtr extra = helpers(entry.cms.certificates.get());
    if (entry.cms.timestamp_token) {
      // A signature timestamp stamps the signature value, not the document bytes.
      entry.timestamp = check_timestamp(*entry.cms.timestamp_token, {ByteView(entry.cms.signature_value)}, roots_,
                                        extra.get(), entry.moment, downloads());
      // This comes before the signer's chain is built, so that the chain and the revocation
      // answers are judged at the stamped time. A certificate that expired last year can then
      // still support a signature stamped two years ago. The token itself was checked at the
      // moment chosen earlier.
      if (entry.timestamp->valid() && !options_.time) {
        entry.moment = entry.timestamp->time;
        entry.moment_source = "signature timestamp";
      }
    }
    entry.chain = check_chain_fetching(roots_, entry.cms.signer.get(), extra.get(), entry.moment,
                                       ChainPurpose::kSigning, downloads());
    // A copy, so the answers embedded in this signature are not added to the store shared by the
    // other entries.
    RevocationMaterial material = store_.material;
    material.crls.insert(material.crls.end(), entry.cms.crls.begin(), entry.cms.crls.end());
    material.ocsp_responses.insert(material.ocsp_responses.end(), entry.cms.ocsp_responses.begin(),
                                   entry.cms.ocsp_responses.end());
    // An untrusted chain is not looked up; its revocation verdict stays not_checked.
    if (entry.chain.trusted) {
      entry.revocation = check_revocation(entry.chain.chain, material, roots_, entry.moment, options_.online);
    }
    // The authority's chain needs validation data too, for the level.
    if (entry.timestamp && entry.timestamp->trusted) {
      entry.timestamp_revocation =
          check_revocation(entry.timestamp->chain, material, roots_, entry.moment, options_.online);
    }
  }

  void check_modifications(Entry& entry) {
    if (entry.coverage.whole_file) {
      entry.modifications = ModificationReport{certification_permission(), {}};
      return;
    }
    if (entry.coverage.revision == 0) {
      entry.modification_problem = "the signature does not end at a revision of the file";
      return;
    }
    // Revisions count from 1 and `ends_` from 0: revision 2 ends at ends_[1]. The check for 0
    // above keeps the index from wrapping.
    auto signed_doc = revision_reader_.revision(ends_[static_cast<size_t>(entry.coverage.revision - 1)]);
    if (!signed_doc.ok()) {
      entry.modification_problem = signed_doc.message();
      return;
    }
    const Result<void> compared = pdf::object_model_call([&]() -> Result<void> {
      entry.modifications = analyse_changes(**signed_doc, doc_, certification_permission(), entry.field.lock);
      if (!entry.field.document_timestamp) {
        entry.store_after = read_store(doc_).present && !(*signed_doc)->getRoot().getKey("/DSS").isDictionary();
      }
      return {};
    }, "the revisions could not be compared");
    // Without a change report, entry_json counts this message as changes that are not allowed, so
    // a failed comparison makes the entry invalid.
    if (!compared.ok()) entry.modification_problem = compared.message();
  }

  // The permission of the first certifying entry that states one, in the order of `entries_`. It
  // applies to the changes after whichever entry is being checked, not just the certifying one.
  std::optional<int> certification_permission() const {
    for (const Entry& e : entries_) {
      if (e.field.certification && e.field.docmdp) return e.field.docmdp;
    }
    return std::nullopt;
  }

  // The level, and in `missing` what each level above it lacks ("B-LT: ...").
  std::optional<PadesLevel> pades_level(const Entry& entry, size_t index, std::vector<std::string>& missing) {
    if (entry.field.document_timestamp) return std::nullopt;
    std::vector<std::pair<PadesLevel, std::string>> lacks;
    const auto lack = [&](PadesLevel level, std::string what) { lacks.emplace_back(level, std::move(what)); };
    LevelFacts facts;
    facts.cades = entry.field.sub_filter == "ETSI.CAdES.detached";
    facts.signing_certificate_attribute = entry.cms.signing_certificate_attribute;
    // Stricter than `intact` in the report: the coverage and cms.acceptable() count here too.
    facts.intact = entry.cms.digest_matches && entry.cms.signature_valid && entry.coverage_problem.empty() &&
                   entry.cms.acceptable();
    facts.trusted = entry.chain.trusted;
    facts.not_revoked = revocation_verdict(entry.revocation) != "revoked";
    if (!facts.cades) lack(PadesLevel::kBB, "the sub-filter is " + entry.field.sub_filter + ", not ETSI.CAdES.detached");
    if (!facts.signing_certificate_attribute) lack(PadesLevel::kBB, "no signing-certificate attribute");
    if (!entry.coverage_problem.empty()) lack(PadesLevel::kBB, "the byte range does not cover its revision");
    if (!(entry.cms.digest_matches && entry.cms.signature_valid)) lack(PadesLevel::kBB, "the signature is not intact");
    if (!entry.cms.algorithm_problem.empty()) lack(PadesLevel::kBB, entry.cms.algorithm_problem);
    if (!entry.cms.format_problem.empty()) lack(PadesLevel::kBB, entry.cms.format_problem);
    if (!facts.trusted) lack(PadesLevel::kBB, "the signer's chain is not trusted");
    if (!facts.not_revoked) lack(PadesLevel::kBB, "a certificate of the signer's chain is revoked");

    facts.signature_timestamp = entry.timestamp && entry.timestamp->valid();
    for (size_t j = index + 1; j < entries_.size(); ++j) {
      const Entry& later = entries_[j];
      if (!later.field.document_timestamp || !later.coverage_problem.empty() || !later.timestamp ||
          !later.timestamp->valid()) {
        continue;
      }
      facts.document_timestamp_after = true;
      // The store has to be in the revision before the timestamp's own, so that it was there when
      // the timestamp was added: a timestamp in revision 4 needs /DSS in revision 3. One in
      // revision 1 has nothing before it.
      if (later.coverage.revision > 1 && store_in_revision(later.coverage.revision - 1)) facts.archive_timestamp = true;
    }
    if (!facts.signature_timestamp && !facts.document_timestamp_after) {
      lack(PadesLevel::kBT, "no verified signature timestamp, and no verified document timestamp over the signature");
    }

    // Every certificate that names a revocation service needs a current
    // answer in the file: the signer's chain and the signature timestamp's
    // authority chain.
    facts.revocation_in_document = facts.trusted && store_.present;
    if (!store_.present) lack(PadesLevel::kBLT, "no security store (/DSS)");
    const auto need_answers = [&](const std::vector<CertificateStatus>& statuses, const char* chain) {
      for (const CertificateStatus& s : statuses) {
        // A not_checked status does not hold the level back, but a good answer does when it is not
        // from the document.
        if (s.status == "not_checked" || (s.status == "good" && s.from_document)) continue;
        facts.revocation_in_document = false;
        if (s.status == "good") {
          lack(PadesLevel::kBLT, std::string("the revocation answer for ") + s.subject + " (" + chain +
                                     ") was fetched, it is not in the file");
        } else if (s.status == "unknown") {
          lack(PadesLevel::kBLT, std::string("no current revocation answer in the file for ") + s.subject + " (" +
                                     chain + ")" + (s.rejected.empty() ? "" : ": " + s.rejected));
        }
      }
    };
    need_answers(entry.revocation, "signer's chain");
    need_answers(entry.timestamp_revocation, "timestamp authority's chain");
    if (!facts.archive_timestamp) {
      lack(PadesLevel::kBLTA, "no verified document timestamp after a revision that holds the security store");
    }

    const std::optional<PadesLevel> level = classify_level(facts);
    for (const auto& [blocked, what] : lacks) {
      // Keeps only what stands in the way of higher levels: at B-T the B-LT and B-LTA reasons
      // remain, and with no level all of them do. The comparison relies on the PadesLevel values
      // rising with the level.
      if (!level || blocked > *level) missing.push_back(level_name(blocked) + ": " + what);
    }
    return level;
  }

  // `revision` counts from 1 and must not exceed the number of ends, since it is used as an index
  // into `ends_`.
  bool store_in_revision(int revision) {
    auto opened = revision_reader_.revision(ends_[static_cast<size_t>(revision - 1)]);
    // A revision whose catalog cannot be read holds no store we can use.
    return pdf::object_model_or([&] { return opened.ok() && (*opened)->getRoot().getKey("/DSS").isDictionary(); },
                                false);
  }

  // Writes one checked entry as JSON and derives its verdict. It only reads results, so the checks
  // and pades_level must have run before. The `problems` list gathers the readable reasons along
  // the way; the verdict is computed at the end from the flags and not from that list, so a new
  // reason to reject an entry has to be added in both places.
  json entry_json(const Entry& e) const {
    json j;
    j["field"] = e.field.field_name;
    j["kind"] = e.field.document_timestamp ? "document_timestamp" : "signature";
    j["sub_filter"] = e.field.sub_filter;
    j["certification"] = e.field.certification;
    if (e.field.docmdp) j["docmdp_permission"] = *e.field.docmdp;
    json coverage = {{"whole_file", e.coverage.whole_file}, {"revisions", e.coverage.revisions},
                     {"appended_bytes", e.coverage.appended}};
    coverage["revision"] = e.coverage.revision == 0 ? json(nullptr) : json(e.coverage.revision);
    if (e.field.byte_range) coverage["byte_range"] = *e.field.byte_range;
    coverage["covers_revision"] = e.coverage_problem.empty();
    if (!e.coverage_problem.empty()) coverage["problem"] = e.coverage_problem;
    j["coverage"] = coverage;

    std::vector<std::string> problems;
    // An unreadable range is also a coverage problem: it is listed once.
    if (!e.coverage_problem.empty()) problems.push_back(e.coverage_problem);
    bool intact = false;
    if (e.field.document_timestamp) {
      j["signer"] = nullptr;
      j["digest_algorithm"] = nullptr;
      j["signature_algorithm"] = nullptr;
      // For a document timestamp, the token's imprint and signature take the place of the CMS
      // digest and signature checks.
      intact = e.timestamp && e.timestamp->imprint_matches && e.timestamp->signature_valid;
      j["integrity"] = {{"digest_matches", e.timestamp && e.timestamp->imprint_matches},
                        {"signature_valid", e.timestamp && e.timestamp->signature_valid}};
      j["signing_time"] = {{"claimed", e.field.claimed_time.empty() ? json(nullptr) : json(e.field.claimed_time)},
                           {"timestamp", e.timestamp && e.timestamp->valid() ? json(seconds_text(e.timestamp->time)) : json(nullptr)}};
      if (e.timestamp && !e.timestamp->problem.empty()) problems.push_back(e.timestamp->problem);
      j["chain"] = {{"trusted", e.timestamp && e.timestamp->trusted},
                    {"certificates", e.timestamp ? chain_json(e.timestamp->chain) : json::array()},
                    {"fetched_issuers", e.timestamp ? e.timestamp->fetched : std::vector<std::string>{}}};
      j["timestamp"] = timestamp_json(e.timestamp, nullptr);
    } else {
      j["signer"] = certificate_json(e.cms.signer.get());
      j["digest_algorithm"] = e.cms.digest_algorithm.empty() ? json(nullptr) : json(e.cms.digest_algorithm);
      j["signature_algorithm"] = e.cms.signature_algorithm.empty() ? json(nullptr) : json(e.cms.signature_algorithm);
      intact = e.range_problem.empty() && e.cms.error.empty() && e.cms.digest_matches && e.cms.signature_valid;
      j["integrity"] = {{"digest_matches", e.cms.digest_matches}, {"signature_valid", e.cms.signature_valid}};
      if (!e.cms.algorithm_problem.empty()) j["integrity"]["algorithm_problem"] = e.cms.algorithm_problem;
      if (!e.cms.format_problem.empty()) j["integrity"]["format_problem"] = e.cms.format_problem;
      if (!e.cms.error.empty()) problems.push_back(e.cms.error);
      if (!e.cms.integrity_problem.empty()) problems.push_back(e.cms.integrity_problem);
      for (const std::string* p : {&e.cms.algorithm_problem, &e.cms.format_problem, &e.cms.format_note}) {
        if (!p->empty()) problems.push_back(*p);
      }
      json claimed = nullptr;
      std::string claimed_source;
      // A signed attribute wins over the dictionary's time. A dictionary time that cannot be
      // parsed is reported as it was written.
      if (e.cms.signing_time) {
        claimed = seconds_text(*e.cms.signing_time);
        claimed_source = "signed attribute";
      } else if (!e.field.claimed_time.empty()) {
        auto parsed = pdf::parse_moment(e.field.claimed_time);
        claimed = parsed ? seconds_text(*parsed) : e.field.claimed_time;
        claimed_source = "signature dictionary";
      }
      j["signing_time"] = {{"claimed", claimed},
                           {"claimed_source", claimed_source.empty() ? json(nullptr) : json(claimed_source)},
                           {"timestamp", e.timestamp && e.timestamp->valid() ? json(seconds_text(e.timestamp->time)) : json(nullptr)}};
      j["chain"] = {{"trusted", e.chain.trusted}, {"certificates", chain_json(e.chain.chain)},
                    {"fetched_issuers", e.chain.fetched}};
      if (e.cms.signer && !e.chain.trusted) {
        problems.push_back("the signer's certificate is not trusted: " + e.chain.error);
        j["chain"]["problem"] = e.chain.error;
        if (!e.chain.fetch_problem.empty()) {
          problems.push_back("the missing issuer could not be fetched: " + e.chain.fetch_problem);
          j["chain"]["fetch_problem"] = e.chain.fetch_problem;
        }
      }
      j["timestamp"] = timestamp_json(e.timestamp, &e.timestamp_revocation);
      if (e.timestamp && !e.timestamp->problem.empty()) problems.push_back("signature timestamp: " + e.timestamp->problem);
    }
    j["integrity"]["intact"] = intact;

    const std::string revocation_state = revocation_verdict(e.revocation);
    j["revocation"] = revocation_json(e.revocation);
    if (revocation_state == "revoked") problems.push_back("a certificate of the chain is revoked");
    const bool authority_revoked = revocation_verdict(e.timestamp_revocation) == "revoked";
    if (authority_revoked) problems.push_back("a certificate of the signature timestamp's authority chain is revoked");

    json mods = nullptr;
    bool mods_allowed = true;
    if (e.modifications) {
      mods = {{"allowed", e.modifications->allowed()}};
      mods["docmdp_permission"] = e.modifications->docmdp ? json(*e.modifications->docmdp) : json(nullptr);
      json changes = json::array();
      for (const Change& c : e.modifications->changes) {
        changes.push_back({{"kind", c.kind}, {"object", c.object}, {"allowed", c.allowed}});
      }
      mods["changes"] = changes;
      mods_allowed = e.modifications->allowed();
      if (!mods_allowed) problems.push_back("the document was changed after signing in a way its permissions do not allow");
    } else if (!e.modification_problem.empty()) {
      mods = {{"allowed", false}, {"problem", e.modification_problem}};
      mods_allowed = false;
      // A range that ends at no revision is already named as a coverage problem.
      if (e.coverage_problem.empty()) problems.push_back(e.modification_problem);
    }
    j["modifications"] = mods;
    j["pades_level"] = e.level ? json(level_name(*e.level)) : json(nullptr);
    if (!e.field.document_timestamp) j["pades_level_missing"] = e.level_missing;
    j["validation_time"] = seconds_text(e.moment);
    j["validation_time_source"] = e.moment_source;

    // A timestamp that is merely untrusted lowers the verdict to not_trusted; a wrong imprint or
    // signature makes it invalid.
    const bool timestamp_broken = e.timestamp && !(e.timestamp->imprint_matches && e.timestamp->signature_valid);
    // A signature without a timestamp needs only its own chain; one with a timestamp needs both
    // chains trusted.
    const bool trusted = e.field.document_timestamp ? (e.timestamp && e.timestamp->trusted)
                                                     : e.chain.trusted && (!e.timestamp || e.timestamp->trusted);
    // Invalid is tested before trust, so a document changed against its permissions whose signer
    // is also untrusted is reported as invalid, not as not_trusted.
    std::string verdict = "valid";
    // A document timestamp's entry has no CMS check, which stays acceptable.
    if (!intact || !e.cms.acceptable() || !e.coverage_problem.empty() || revocation_state == "revoked" ||
        authority_revoked || !mods_allowed || timestamp_broken) {
      verdict = "invalid";
    } else if (!trusted) {
      verdict = "not_trusted";
    }
    j["verdict"] = verdict;
    j["problems"] = problems;
    return j;
  }

  static json chain_json(const std::vector<X509Handle>& chain) {
    json out = json::array();
    for (const X509Handle& cert : chain) out.push_back(name_text(X509_get_subject_name(cert.get())));
    return out;
  }

  // `status` sums up the chain. The keys for the revocation time and the rejected answer appear
  // only when they have a value, while `source` is written as null when empty.
  static json revocation_json(const std::vector<CertificateStatus>& statuses) {
    json certificates = json::array();
    for (const CertificateStatus& s : statuses) {
      json r = {{"subject", s.subject}, {"status", s.status}, {"from_document", s.from_document}};
      r["source"] = s.source.empty() ? json(nullptr) : json(s.source);
      if (!s.revoked_at.empty()) r["revoked_at"] = s.revoked_at;
      if (!s.rejected.empty()) r["rejected_answer"] = s.rejected;
      certificates.push_back(std::move(r));
    }
    return {{"status", revocation_verdict(statuses)}, {"certificates", certificates}};
  }

  // `revocation`: the authority chain's statuses of a signature timestamp;
  // null for a document timestamp, whose entry reports them itself.
  static json timestamp_json(const std::optional<TimestampCheck>& t, const std::vector<CertificateStatus>* revocation) {
    if (!t) return nullptr;
    json j = {{"time", seconds_text(t->time)}, {"authority", t->authority}, {"imprint_matches", t->imprint_matches},
              {"signature_valid", t->signature_valid}, {"trusted", t->trusted}, {"valid", t->valid()},
              {"fetched_issuers", t->fetched}};
    if (revocation) j["revocation"] = revocation_json(*revocation);
    if (!t->problem.empty()) j["problem"] = t->problem;
    return j;
  }

  ByteView pdf_;
  const VerifyOptions& options_;
  const TrustRoots& roots_;
  QPDF& doc_;
  pdf::RevisionReader revision_reader_;  // each revision opened once, for coverage and changes
  // End offsets of the revisions; the end of revision n is at index n - 1.
  std::vector<uint64_t> ends_;
  std::optional<IssuerDownloads> downloads_;
  StoreContents store_;
  // Sorted by covered end once the ranges are judged; choose_moment and pades_level take a higher
  // index to mean a later entry.
  std::vector<Entry> entries_;
};

}  // namespace

// A bad trust root text fails the call before the PDF is opened. The roots and the opened document
// are locals that stay alive until run() returns, as the Verifier only refers to them. A PDF that
// cannot be opened comes back as an error, whereas a bad signature is a normal result with its
// verdict in the JSON.
Result<json> verify_document(ByteView pdf, const VerifyOptions& options) {
  OVLIX_TRY_ASSIGN(const TrustRoots roots, TrustRoots::from_pems(options.trust_pems));
  auto opened = pdf::open_qpdf_with_password(pdf, options.password);
  if (!opened.ok()) return make_error("could not open the PDF: " + opened.message());
  crypto::CryptoScope scope;
  return pdf::object_model_call([&]() -> Result<json> { return Verifier(pdf, options, roots, **opened).run(); },
                                "could not read the PDF");
}

}  // namespace ovlix::verify
