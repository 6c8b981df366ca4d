// The key table against what the operations really read: each operation,
// run on a document holding every key of the table (each with its example
// value), must look up exactly the keys the table says it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ops/cms.h"
#include "ops/doc_timestamp.h"
#include "ops/document_info.h"
#include "ops/field_operations.h"
#include "ops/metadata.h"
#include "ops/option_keys_report.h"
#include "ops/prepare.h"
#include "ops/sign.h"
#include "ops/two_phase.h"
#include "test_support.h"
#include "ops/verify.h"
#include "handles/signer.h"
#include "options/json_values.h"
#include "options/option_keys.h"

namespace ovlix {
namespace {

using nlohmann::json;
using Names = std::set<std::string>;

// Every key with its example; "verify" false so that the three checks it
// stands for are read one by one. Without "placements", the single
// placement's "page" and "rect" are read instead.
std::vector<std::string> every_key_documents() {
  json doc = json::object();
  for (const OptionKey* key : all_option_keys()) {
    doc[std::string(key->name)] = json::parse(key->example);
  }
  doc["verify"] = false;
  json single_placement = doc;
  single_placement.erase("placements");
  return {doc.dump(), single_placement.dump()};
}

// Runs `op` on an input that does not load: every operation reads its
// options first, so the failure comes after them.
Names keys_read(Operation op, const std::string& options) {
  const Bytes not_a_pdf = {'x'};
  KeyReadLog log;
  switch (op) {
    case Operation::kSignPfx: (void)sign_pfx(not_a_pdf, not_a_pdf, options); break;
    case Operation::kSignField: (void)sign_field(not_a_pdf, not_a_pdf, options); break;
    case Operation::kPrepare: (void)prepare_with_options(not_a_pdf, options); break;
    case Operation::kCmsPfx: (void)cms_pfx(not_a_pdf, not_a_pdf, options); break;
    case Operation::kPrepareFields: (void)prepare_fields(not_a_pdf, options); break;
    case Operation::kDocTimestamp: (void)add_doctimestamp_with_options(not_a_pdf, options); break;
    case Operation::kSetMetadata: (void)set_metadata(not_a_pdf, options); break;
    case Operation::kVerify: (void)verify_pdf(not_a_pdf, options); break;
    case Operation::kDocumentInfo: (void)document_info(not_a_pdf, options); break;
    // Real certificates: begin reads them before the PDF.
    case Operation::kBeginSignature: (void)begin_signature(not_a_pdf, test::read_pki("leaf.pem"), options); break;
    case Operation::kFinishSignature: (void)finish_signature(not_a_pdf, not_a_pdf, options); break;
    case Operation::kSignerOpenPkcs11: (void)Signer::open_pkcs11(options); break;
  }
  return Names(log.keys().begin(), log.keys().end());
}

Names keys_in_table(Operation op) {
  Names names;
  for (const OptionKey* key : all_option_keys()) {
    if (key->read_by.contains(op)) names.insert(std::string(key->name));
  }
  return names;
}

Names minus(const Names& a, const Names& b) {
  Names rest;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(rest, rest.end()));
  return rest;
}

TEST(OptionKeyTable, EachOperationReadsExactlyItsKeys) {
  for (Operation op : kAllOperations) {
    Names read;
    for (const std::string& options : every_key_documents()) read.merge(keys_read(op, options));
    const Names listed = keys_in_table(op);
    EXPECT_EQ(minus(read, listed), Names{}) << operation_name(op) << " reads keys the table omits";
    EXPECT_EQ(minus(listed, read), Names{}) << operation_name(op) << " does not read these";
  }
}

TEST(OptionKeyTable, NamesAreUniqueAndExamplesParse) {
  Names names;
  for (const OptionKey* key : all_option_keys()) {
    EXPECT_TRUE(names.insert(std::string(key->name)).second) << key->name;
    EXPECT_FALSE(key->meaning.empty()) << key->name;
    EXPECT_FALSE(key->default_value.empty()) << key->name;
    EXPECT_FALSE(json::parse(key->example, nullptr, false).is_discarded()) << key->name;
    EXPECT_EQ(find_option_key(key->name), key);
  }
}

TEST(OptionKeyTable, ReportListsEveryKey) {
  const json report = json::parse(option_keys_json());
  ASSERT_EQ(report["keys"].size(), all_option_keys().size());
  ASSERT_EQ(report["operations"].size(), std::size(kAllOperations));
  for (size_t i = 0; i < all_option_keys().size(); ++i) {
    const OptionKey& key = *all_option_keys()[i];
    const json& entry = report["keys"][i];
    EXPECT_EQ(entry["name"], key.name);
    EXPECT_EQ(entry["kind"], kind_name(key.kind)) << key.name;
    EXPECT_EQ(entry["default"], key.default_value) << key.name;
    json read_by = json::array();
    for (Operation op : kAllOperations) {
      if (key.read_by.contains(op)) read_by.push_back(operation_name(op));
    }
    EXPECT_EQ(entry["read_by"], read_by) << key.name;
  }
}

}  // namespace
}  // namespace ovlix
