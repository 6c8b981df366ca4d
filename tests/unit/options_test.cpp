// Reading options documents: the text, the value kinds, the per-operation
// defaults, the placements and the checks that belong to the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qpdf/QUtil.hh>

#include "base/utf8.h"
#include "encrypt/encryption_inputs.h"
#include "options/json_values.h"
#include "options/options_json.h"
#include "options/placements.h"
#include "options/sign_options.h"
#include "pdf/pdf_doc_encoding.h"

namespace ovlix {
namespace {

using nlohmann::json;
using enum Operation;

// This uses EXPECT rather than ASSERT because GoogleTest's ASSERT macros return without a value
// and so only compile in void functions. A failed parse is recorded and a null document handed
// back, so the calling test runs on and may report follow-on failures from that null.
json parse_ok(std::string_view text) {
  auto doc = parse_options_json(text);
  EXPECT_TRUE(doc.ok()) << text << " -> " << doc.message();
  return doc.ok() ? doc.value() : json();
}

// Chains the two stages, text to JSON and JSON to options for one operation, and fails the test if
// either refuses. Use it only for documents that must be accepted. Tests of refused values call
// read_sign_options or parse_sign_options directly, since here a refusal counts as a failure and
// yields default options.
SignOptions read(std::string_view text, Operation op) {
  auto options = read_sign_options(parse_ok(text), op);
  EXPECT_TRUE(options.ok()) << text << " -> " << options.message();
  return options.ok() ? options.value() : SignOptions{};
}

// ---- Document text -------------------------------------------------------

TEST(OptionsText, BlankTextIsAnEmptyObject) {
  // Blank covers more than JSON's own white space: vertical tab, form feed, U+00A0, U+2028 and
  // U+3000 count too, alone or mixed. This holds only when nothing else is in the text, for the
  // same U+00A0 after "{}" is refused as a trailing character in the fault cases below.
  for (const char* text : {"", " ", "\t\r\n \v\f", "\u3000", "\u00a0", " \u2028\u3000\u00a0 "}) {
    EXPECT_EQ(parse_ok(text), json::object()) << text;
  }
}

TEST(OptionsText, AsciiWhiteSpaceAroundTheValueIsAllowed) {
  // The nested braces build an object, not an array: nlohmann/json turns a list whose elements are
  // all pairs starting with a string into an object, here {"a": 1}.
  EXPECT_EQ(parse_ok(" \t\r\n{\"a\": 1}\r\n\t "), json({{"a", 1}}));
}

// Valid JSON that is not an object is no error. It holds no keys, so each option takes the default
// of the operation: pades is on for sign_pfx and off for prepare, and contents_size is 0 and
// 16384.
TEST(OptionsText, NonObjectDocumentsSelectAllDefaults) {
  for (const char* text : {"[1, 2]", "42", "-1.5", "\"pades\"", "true", "null"}) {
    for (Operation op : {kSignPfx, kPrepare}) {
      const SignOptions o = read(text, op);
      EXPECT_EQ(o.pades, op == kSignPfx) << text;
      EXPECT_EQ(o.field_name, "Ovlix_1") << text;
      EXPECT_EQ(o.contents_size, op == kSignPfx ? 0u : 16384u) << text;
      // A value-initialised SignaturePlacement has to equal the placement used when the document
      // names none, so changing the member defaults of that type changes what callers get from an
      // empty document.
      EXPECT_EQ(o.placements, std::vector<SignaturePlacement>{SignaturePlacement{}}) << text;
    }
  }
}

TEST(OptionsText, FaultsAreDescribedWithLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Syntax errors point at the character where reading stopped. In " \"a\": tru }" that is the
  // blank after "tru", column 10; for "[1,2" it is column 5, one past the four characters present.
  // An overflowing number is placed at its last digit, so 1e500 starting at column 7 gives column
  // 11.
  const Case cases[] = {
      {"{} x", "options JSON: trailing characters at line 1 column 4"},
      {"{\"a\":1} x", "options JSON: trailing characters at line 1 column 9"},
      {"{} {}", "options JSON: trailing characters at line 1 column 4"},
      {"{}\n\n  ]", "options JSON: trailing characters at line 3 column 3"},
      {"{}\u00a0", "options JSON: trailing characters at line 1 column 3"},
      {"{\n \"a\": tru }",
       "options JSON: syntax error while parsing value - invalid literal at line 2 column 10"},
      {"[1,2",
       "options JSON: syntax error while parsing array - unexpected end of input; expected ']' "
       "at line 1 column 5"},
      {"{\"a\":1,}",
       "options JSON: syntax error while parsing object key - unexpected '}'; expected string "
       "literal at line 1 column 8"},
      // The reader's echo of the input (here a lone 0xFF byte) is left out.
      {"{\"a\":\"\xff\"}",
       "options JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 byte "
       "at line 1 column 7"},
      // Echoed input that looks like the reader's own wording is not mistaken for it.
      {"{\"a\":\"'; expected end of input",
       "options JSON: syntax error while parsing value - invalid string: missing closing quote "
       "at line 1 column 31"},
      {"/* note */ {}",
       "options JSON: syntax error while parsing value - invalid literal at line 1 column 1"},
      {"\xEF\xBB\xBF{}",
       "options JSON: syntax error while parsing value - invalid literal at line 1 column 1"},
      // An overlong encoding of a space is neither blank nor JSON.
      {"\xC0\xA0",
       "options JSON: syntax error while parsing value - invalid literal at line 1 column 1"},
      {"{\"a\": 1e500}", "options JSON: number overflow at line 1 column 11"},
  };
  // The UTF-8 check matters for inputs that are themselves ill-formed, such as the 0xFF and 0xC0
  // 0xA0 cases: whatever bytes came in, the message must remain valid UTF-8 for whoever prints or
  // encodes it.
  for (const Case& c : cases) {
    const auto doc = parse_options_json(c.text);
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(doc.message(), c.message) << c.text;
    EXPECT_TRUE(is_valid_utf8(as_bytes(doc.message()))) << c.text;
  }
}

// The parser's message must come through unchanged, with nothing put before it. The extra brace is
// the sixteenth character. The blank text then shows that this entry point accepts empty input and
// reads it as defaults.
TEST(OptionsText, ParseSignOptionsPassesTheFaultOn) {
  const auto options = parse_sign_options("{\"pades\": true}}", kSignPfx);
  ASSERT_FALSE(options.ok());
  EXPECT_EQ(options.message(), "options JSON: trailing characters at line 1 column 16");
  EXPECT_FALSE(parse_sign_options(" ", kSignPfx)->timestamp);
}

// ---- Value kinds ---------------------------------------------------------

// Each case puts `value` (JSON text) under key "k".
json doc_with(const std::string& value) { return parse_ok("{\"k\": " + value + "}"); }
// Only the name matters to the readers under test. The kind says text, yet the same key serves
// read_flag, read_count and the others, so the function called decides the type and not the key's
// kind.
constexpr OptionKey k{"k", OptionKind::kText, {}, "", "", ""};
constexpr OptionKey upper_k{"K", OptionKind::kText, {}, "", "", ""};

// read_text treats an empty string as absent, so that a default can take over, but it does not
// trim: a single blank is a value. Numbers, null and arrays are absent rather than converted.
TEST(ValueKinds, Text) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"\"abc\"", "abc"}, {"\" \"", " "}, {"\"\"", std::nullopt},
      {"5", std::nullopt}, {"null", std::nullopt}, {"[\"abc\"]", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read_text(doc_with(value), k), expected) << value;
  }
  // read_string differs from read_text just here: it keeps the empty string. Swapping one for the
  // other would change whether a caller sees "given but empty" or "not given".
  EXPECT_EQ(read_string(doc_with("\"\""), k), "");
  EXPECT_EQ(read_text(doc_with("\"abc\""), upper_k), std::nullopt);  // keys are case-sensitive
  // An array that contains the text "k" is not an object with that key. The lookup must report
  // absence and not throw, which is what lets non-object documents fall back to defaults.
  EXPECT_EQ(read_text(json::array({"k"}), k), std::nullopt);
}

// Only JSON true and false count. The result has three states, because an absent or wrongly typed
// flag must leave the operation's own default in force, and that default is not false everywhere.
TEST(ValueKinds, Flag) {
  const std::pair<std::string, std::optional<bool>> cases[] = {
      {"true", true}, {"false", false}, {"\"true\"", std::nullopt},
      {"1", std::nullopt}, {"null", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read_flag(doc_with(value), k), expected) << value;
  }
}

TEST(ValueKinds, Count) {
  // The top of the range is 2^64 - 1. One more no longer fits an unsigned integer, so the parser
  // stores a real, and reals are refused even when they are whole, as 2.0 and 1e3 show. Negative
  // numbers are absent, not clamped to 0.
  const std::pair<std::string, std::optional<uint64_t>> cases[] = {
      {"0", 0u},
      {"16384", 16384u},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // read as a real
      {"-1", std::nullopt},
      {"2.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read_count(doc_with(value), k), expected) << value;
  }
}

TEST(ValueKinds, SignedInteger) {
  // 9223372036854775808 is 2^63, one above INT64_MAX. The parser still holds it exactly as an
  // unsigned integer, so the reader has to check the range itself; a plain conversion would wrap
  // it to INT64_MIN.
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"-5", -5},
      {"7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"2.0", std::nullopt},
      {"-1e2", std::nullopt},
      {"\"2\"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read_signed(doc_with(value), k), expected) << value;
  }
}

TEST(ValueKinds, TextList) {
  using List = std::vector<std::string>;
  // Elements that are not strings are dropped and the rest keep their order, so five elements
  // become three in the first case. Empty strings stay in the list, unlike with read_text.
  // Anything but an array gives an empty list, and a lone string is not promoted to a list of one.
  const std::pair<std::string, List> cases[] = {
      {"[\"a\", 3, \"\", null, \"b\"]", {"a", "", "b"}},
      {"[]", {}},
      {"\"a\"", {}},
      {"{\"a\": \"b\"}", {}},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read_text_list(doc_with(value), k), expected) << value;
  }
}

TEST(ValueKinds, Credentials) {
  struct Case {
    std::string value;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  // The text form splits at the first colon, so "user:pa:ss" gives the password "pa:ss", and ":"
  // gives two empty parts that still count as credentials. The array form needs exactly two
  // strings; a third element or a number makes the whole value absent.
  const Case cases[] = {
      {"\"user:pass\"", {{"user", "pass"}}},
      {"\"user:pa:ss\"", {{"user", "pa:ss"}}},
      {"\":\"", {{"", ""}}},
      {"\"userpass\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"[\"user\", \"pa:ss\"]", {{"user", "pa:ss"}}},
      {"[\"user\", \"pass\", \"x\"]", std::nullopt},
      {"[\"user\"]", std::nullopt},
      {"[\"user\", 1]", std::nullopt},
      {"{\"user\": \"pass\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto credentials = read_credentials(doc_with(c.value), k);
    // This has to be an ASSERT: the lines after it dereference both optionals and rely on their
    // being filled or empty together.
    ASSERT_EQ(credentials.has_value(), c.expected.has_value()) << c.value;
    if (!credentials) continue;
    EXPECT_EQ(credentials->user, c.expected->first) << c.value;
    EXPECT_EQ(credentials->password, c.expected->second) << c.value;
    // joined() gives the same "user:password" text for both input forms, so a pair given as an
    // array ends up identical to one written with a colon.
    EXPECT_EQ(credentials->joined(), c.expected->first + ":" + c.expected->second);
  }
}

// ---- Per-operation reading -----------------------------------------------

TEST(SignOptionsRead, DefaultsPerOperation) {
  struct Case {
    Operation op;
    bool pades;
    uint64_t contents_size;
    size_t placements;
  };
  // An explicit empty object is used, so every expectation here is a default. sign_pfx, prepare
  // and prepare_fields get one default placement while the other three get none, and only prepare
  // and the document timestamp start with a non-zero contents_size.
  const Case cases[] = {
      {kSignPfx, true, 0, 1},  {kSignField, true, 0, 0},    {kPrepare, false, 16384, 1},
      {kCmsPfx, false, 0, 0},  {kPrepareFields, false, 0, 1}, {kDocTimestamp, false, 16384, 0},
  };
  for (const Case& c : cases) {
    const SignOptions o = read("{}", c.op);
    const int op = static_cast<int>(c.op);
    EXPECT_EQ(o.operation, c.op);
    EXPECT_EQ(o.pades, c.pades) << op;
    EXPECT_EQ(o.contents_size, c.contents_size) << op;
    EXPECT_EQ(o.placements.size(), c.placements) << op;
    EXPECT_EQ(o.password, "") << op;
    EXPECT_EQ(o.hash_algo, "sha256") << op;
    EXPECT_EQ(o.field_name, "Ovlix_1") << op;
    EXPECT_EQ(o.mode, "single") << op;
    EXPECT_EQ(o.certify, 0) << op;
    // Several optionals are folded into one check, so a failure tells the operation but not which
    // member was set.
    EXPECT_FALSE(o.reason || o.location || o.signer_name || o.tsa_url || o.tsa_auth) << op;
    EXPECT_FALSE(o.timestamp || o.ltv_effective() || o.signer_checks_wanted()) << op;
  }
}

// Every key set to a value other than its default.
constexpr const char* kEveryKey = R"({
  "password": "pw", "hash_algo": "sha512", "pades": false, "timestamp": true,
  "tsa_url": "http://tsa", "tsa_auth": "u:p", "ltv": true, "lta": true,
  "doc_tsa_url": "http://doc-tsa", "doc_tsa_auth": ["du", "dp"],
  "embed_revocation": true, "revocation": true, "certify": 3,
  "field_name": "Sig2", "mode": "multi", "reason": "R", "location": "L",
  "signer_name": "N", "signing_time": "D:20240101000000Z",
  "lock_fields": ["f1", "f2"], "contents_size": 9000, "open_password": "op",
  "encrypt_password": "ep", "owner_password": "ow", "verify": false,
  "verify_expiry": true, "verify_crl": true, "verify_ocsp": true,
  "trusted_roots": ["AB01"], "page": 2, "rect": [1, 2, 3, 4]
})";

TEST(SignOptionsRead, SignPfxReadsEveryKey) {
  const SignOptions o = read(kEveryKey, kSignPfx);
  EXPECT_EQ(o.password, "pw");
  EXPECT_EQ(o.hash_algo, "sha512");
  EXPECT_FALSE(o.pades);
  EXPECT_TRUE(o.timestamp);
  EXPECT_EQ(o.tsa_url, "http://tsa");
  ASSERT_TRUE(o.tsa_auth);
  EXPECT_EQ(o.tsa_auth->joined(), "u:p");
  EXPECT_TRUE(o.ltv && o.lta);
  // Both the plain and the document timestamp keys are set in this document, with different
  // values, so the accessors must prefer the doc_ keys over their fallbacks.
  EXPECT_EQ(o.doc_tsa_url(), "http://doc-tsa");
  ASSERT_TRUE(o.doc_tsa_auth());
  EXPECT_EQ(o.doc_tsa_auth()->joined(), "du:dp");
  EXPECT_TRUE(o.embed_revocation);
  EXPECT_FALSE(o.revocation);  // cms_pfx only
  EXPECT_EQ(o.certification_level(), 3);
  EXPECT_EQ(o.field_name, "Sig2");
  EXPECT_EQ(o.mode, "multi");
  EXPECT_EQ(o.reason, "R");
  EXPECT_EQ(o.location, "L");
  EXPECT_EQ(o.signer_name, "N");
  EXPECT_EQ(o.signing_time, "D:20240101000000Z");
  EXPECT_EQ(o.lock_fields, (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(o.contents_size, 9000u);
  EXPECT_EQ(o.open_password, "op");
  EXPECT_EQ(o.encrypt_password, "ep");
  EXPECT_EQ(o.owner_password_effective(), "ow");
  // The document has "verify" false and the three single keys true, so this shows that a false
  // "verify" does not switch off checks asked for one by one.
  EXPECT_TRUE(o.check_expiry() && o.check_crl() && o.check_ocsp());
  EXPECT_EQ(o.trusted_roots, std::vector<std::string>{"AB01"});
  // The document has no "placements", so the single placement is built from "page" and "rect".
  EXPECT_EQ(o.placements, (std::vector<SignaturePlacement>{{2, 1, 2, 3, 4}}));
}

// The same full document goes to each operation. A key that an operation does not read must leave
// no trace, so the expected value for it is the default, not the document's value and not an
// error.
TEST(SignOptionsRead, OtherOperationsReadOnlyTheirKeys) {
  const SignOptions field = read(kEveryKey, kSignField);
  EXPECT_EQ(field.password, "pw");
  EXPECT_EQ(field.hash_algo, "sha512");
  EXPECT_FALSE(field.pades);
  EXPECT_EQ(field.field_name, "Sig2");
  EXPECT_EQ(field.reason, "R");
  EXPECT_EQ(field.location, "L");
  EXPECT_FALSE(field.signer_name || field.tsa_url || field.timestamp || field.ltv);
  EXPECT_EQ(field.certify, 0);
  EXPECT_TRUE(field.placements.empty());

  // password and hash_algo are present in the document but not read by prepare, hence the empty
  // password and "sha256" instead of "pw" and "sha512".
  const SignOptions prepare = read(kEveryKey, kPrepare);
  EXPECT_EQ(prepare.password, "");
  EXPECT_EQ(prepare.hash_algo, "sha256");
  EXPECT_EQ(prepare.certify, 3);
  EXPECT_EQ(prepare.mode, "multi");
  EXPECT_EQ(prepare.signer_name, "N");
  EXPECT_EQ(prepare.contents_size, 9000u);
  EXPECT_EQ(prepare.placements.size(), 1u);
  EXPECT_FALSE(prepare.signing_time || prepare.encrypt_password || prepare.tsa_url);
  EXPECT_TRUE(prepare.lock_fields.empty());

  const SignOptions cms = read(kEveryKey, kCmsPfx);
  EXPECT_EQ(cms.password, "pw");
  EXPECT_TRUE(cms.timestamp);
  EXPECT_EQ(cms.tsa_url, "http://tsa");
  EXPECT_TRUE(cms.revocation);
  EXPECT_FALSE(cms.tsa_auth || cms.reason || cms.embed_revocation);
  EXPECT_EQ(cms.field_name, "Ovlix_1");

  // contents_size stays 0 although the document says 9000, because prepare_fields does not read
  // that key.
  const SignOptions fields = read(kEveryKey, kPrepareFields);
  EXPECT_EQ(fields.field_name, "Sig2");
  EXPECT_EQ(fields.placements.size(), 1u);
  EXPECT_FALSE(fields.reason);
  EXPECT_EQ(fields.contents_size, 0u);

  const SignOptions stamp = read(kEveryKey, kDocTimestamp);
  EXPECT_EQ(stamp.tsa_url, "http://tsa");
  EXPECT_EQ(stamp.contents_size, 9000u);
  EXPECT_FALSE(stamp.doc_tsa_url_given || stamp.tsa_auth || stamp.timestamp);
  EXPECT_EQ(stamp.field_name, "Ovlix_1");
}

// The address counts only once timestamp is known to be true, so the two are not independent for
// cms_pfx. "yes" is no boolean and so leaves timestamp off. sign_pfx has no such condition: it
// takes tsa_url from documents without a timestamp key.
TEST(SignOptionsRead, CmsPfxReadsTsaUrlOnlyWithTimestamp) {
  EXPECT_FALSE(read(R"({"tsa_url": "http://tsa"})", kCmsPfx).tsa_url);
  EXPECT_FALSE(read(R"({"tsa_url": "http://tsa", "timestamp": "yes"})", kCmsPfx).tsa_url);
  EXPECT_EQ(read(R"({"tsa_url": "http://tsa", "timestamp": true})", kCmsPfx).tsa_url, "http://tsa");
}

TEST(SignOptionsRead, EmptyTextsAreAbsentExceptForPrepare) {
  const char* doc =
      R"({"reason": "", "location": "", "signer_name": "", "field_name": "", "tsa_url": "",
          "hash_algo": "", "mode": "", "encrypt_password": ""})";
  for (Operation op : {kSignPfx, kSignField}) {
    const SignOptions o = read(doc, op);
    EXPECT_FALSE(o.reason || o.location || o.signer_name || o.tsa_url || o.encrypt_password);
    EXPECT_EQ(o.field_name, "Ovlix_1");
    EXPECT_EQ(o.hash_algo, "sha256");
    EXPECT_EQ(o.mode, "single");
  }
  // For prepare an empty reason, location or signer_name is a given value and is kept as such.
  // field_name and mode are not part of that exception and fall back as they do elsewhere.
  const SignOptions prepare = read(doc, kPrepare);
  EXPECT_EQ(prepare.reason, "");
  EXPECT_EQ(prepare.location, "");
  EXPECT_EQ(prepare.signer_name, "");
  EXPECT_EQ(prepare.field_name, "Ovlix_1");
  EXPECT_EQ(prepare.mode, "single");
  // A non-string still counts as absent for prepare.
  EXPECT_FALSE(read(R"({"reason": 5})", kPrepare).reason);
}

// A value of the wrong type is ignored rather than read as false, so the text "false" leaves pades
// on for sign_pfx. The last check shows that prepare does honour a real true.
TEST(SignOptionsRead, WronglyTypedPadesFallsBackPerOperation) {
  EXPECT_TRUE(read(R"({"pades": "false"})", kSignPfx).pades);
  EXPECT_TRUE(read(R"({"pades": 0})", kSignField).pades);
  EXPECT_FALSE(read(R"({"pades": "true"})", kPrepare).pades);
  EXPECT_FALSE(read(R"({"pades": 1})", kCmsPfx).pades);
  EXPECT_TRUE(read(R"({"pades": true})", kPrepare).pades);
}

TEST(SignOptionsRead, CertifyLevel) {
  // Levels 1 to 3 are valid and the rest mean no certification, without an error. The last number
  // is 2^63 + 2, whose low 32 bits are 2: narrowing it to int before the range check would turn it
  // into a valid level.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"1", 1},           {"2", 2},           {"3", 3},
      {"0", std::nullopt}, {"4", std::nullopt}, {"-1", std::nullopt},
      {"2.0", std::nullopt}, {"\"2\"", std::nullopt}, {"9223372036854775810", std::nullopt},
  };
  for (const auto& [value, level] : cases) {
    const std::string doc = std::string("{\"certify\": ") + value + "}";
    EXPECT_EQ(read(doc, kSignPfx).certification_level(), level) << value;
    EXPECT_EQ(read(doc, kPrepare).certification_level(), level) << value;
  }
}

TEST(SignOptionsRead, ContentsSize) {
  // An explicit 0 is a count and is kept, even where the default is 16384. A value that is no
  // count, such as -5 or the real 20000.0, is as good as absent and brings the default back: 0 for
  // sign_pfx, 16384 for the other two.
  const std::tuple<const char*, Operation, uint64_t> cases[] = {
      {"0", kSignPfx, 0},         {"0", kPrepare, 0},         {"0", kDocTimestamp, 0},
      {"-5", kSignPfx, 0},        {"-5", kPrepare, 16384},    {"-5", kDocTimestamp, 16384},
      {"20000.0", kPrepare, 16384}, {"20000", kSignPfx, 20000},
  };
  for (const auto& [value, op, size] : cases) {
    const std::string doc = std::string("{\"contents_size\": ") + value + "}";
    EXPECT_EQ(read(doc, op).contents_size, size) << value << " op " << static_cast<int>(op);
  }
}

TEST(SignOptionsRead, SignerChecks) {
  struct Case {
    const char* doc;
    bool expiry, crl, ocsp;
  };
  // A true "verify" turns on all three checks and overrides a single key set to false. When it is
  // wrongly typed it has no effect, and the single keys decide; there, too, 1 is not taken for
  // true.
  const Case cases[] = {
      {"{}", false, false, false},
      {R"({"verify": true, "verify_crl": false})", true, true, true},
      {R"({"verify": "yes", "verify_ocsp": true})", false, false, true},
      {R"({"verify_expiry": true, "verify_crl": 1})", true, false, false},
  };
  for (const Case& c : cases) {
    const SignOptions o = read(c.doc, kSignPfx);
    EXPECT_EQ(o.check_expiry(), c.expiry) << c.doc;
    EXPECT_EQ(o.check_crl(), c.crl) << c.doc;
    EXPECT_EQ(o.check_ocsp(), c.ocsp) << c.doc;
    EXPECT_EQ(o.signer_checks_wanted(), c.expiry || c.crl || c.ocsp) << c.doc;
  }
}

TEST(SignOptionsRead, DocumentTimestampAuthorityFallsBack) {
  struct Case {
    const char* doc;
    std::optional<std::string> url, auth;
  };
  // An empty doc_tsa_url and a doc_tsa_auth without a colon both count as absent, so the fourth
  // case falls back to the plain keys instead of using an empty address or failing.
  const Case cases[] = {
      {"{}", std::nullopt, std::nullopt},
      {R"({"tsa_url": "http://a", "tsa_auth": "u:p"})", "http://a", "u:p"},
      {R"({"tsa_url": "http://a", "doc_tsa_url": "http://b", "tsa_auth": "u:p",
           "doc_tsa_auth": ["v", "q"]})", "http://b", "v:q"},
      {R"({"tsa_url": "http://a", "doc_tsa_url": "", "tsa_auth": "u:p", "doc_tsa_auth": "vq"})",
       "http://a", "u:p"},
      {R"({"doc_tsa_url": "http://b", "doc_tsa_auth": "v:q"})", "http://b", "v:q"},
  };
  for (const Case& c : cases) {
    const SignOptions o = read(c.doc, kSignPfx);
    EXPECT_EQ(o.doc_tsa_url(), c.url) << c.doc;
    const auto& auth = o.doc_tsa_auth();
    // The credentials are turned into optional text so that "none" and "some" compare in one step
    // with the expected value.
    EXPECT_EQ(auth ? std::optional(auth->joined()) : std::nullopt, c.auth) << c.doc;
  }
}

// An empty owner password is treated like a missing one and replaced by the encrypt password. With
// neither usable, as with the number 5 here, the result is absent and not an empty string.
TEST(SignOptionsRead, OwnerPasswordFallsBackToEncryptPassword) {
  EXPECT_EQ(read(R"({"encrypt_password": "e"})", kSignPfx).owner_password_effective(), "e");
  EXPECT_EQ(read(R"({"encrypt_password": "e", "owner_password": ""})", kSignPfx)
                .owner_password_effective(),
            "e");
  EXPECT_EQ(read(R"({"encrypt_password": "e", "owner_password": "o"})", kSignPfx)
                .owner_password_effective(),
            "o");
  EXPECT_FALSE(read(R"({"owner_password": 5})", kSignPfx).owner_password_effective());
}

// "*" is kept as written inside a list; reading does not expand it. The same text outside a list
// is not a list at all, so it gives no locked fields.
TEST(SignOptionsRead, LockFields) {
  EXPECT_EQ(read(R"({"lock_fields": ["a", "b", 3]})", kSignPfx).lock_fields,
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read(R"({"lock_fields": ["*"]})", kSignPfx).lock_fields, std::vector<std::string>{"*"});
  EXPECT_TRUE(read(R"({"lock_fields": "*"})", kSignPfx).lock_fields.empty());
}

// ---- Placements -----------------------------------------------------------

TEST(Placements, Cases) {
  using List = std::vector<SignaturePlacement>;
  const SignaturePlacement kDefault{1, 300, 55, 575, 175};
  // An array under "placements" wins over "page" and "rect" even when empty, which means no
  // placement at all; an object or null there is ignored and the two keys are used. Inside a rect,
  // missing or non-integer numbers become 0, so [10, 20] gives 10, 20, 0, 0 and 50.5 gives 0, and
  // a fifth number is dropped. The large pages are 2^32 + 1 and 2^32 + 2, which in 32 bits would
  // wrap to 1 and 2.
  const std::pair<const char*, List> cases[] = {
      {"{}", {kDefault}},
      {R"({"placements": [[2, [1, 2, 3, 4]], "x", [3, [5, 6, 50.5, 8]]]})",
       {{2, 1, 2, 3, 4}, {3, 5, 6, 0, 8}}},
      {R"({"placements": [], "page": 2, "rect": [1, 2, 3, 4]})", {}},
      {R"({"placements": {"a": 1}, "page": 2, "rect": [1, 2, 3, 4]})", {{2, 1, 2, 3, 4}}},
      {R"({"placements": null, "page": 3})", {{3, 300, 55, 575, 175}}},
      // Entries of the wrong shape are skipped; extra elements are allowed.
      {R"({"placements": [[-1, [1, 1, 1, 1]], [1], [1, "r"], ["1", [1, 1, 1, 1]],
                          [1.0, [1, 1, 1, 1]], [4, [1, 2, 3, 4], "extra"]]})",
       {{4, 1, 2, 3, 4}}},
      // Page numbers are kept whole: beyond the document they are refused
      // when the page is looked up, never wrapped to a page that exists.
      {R"({"placements": [[4294967297, [1, 2, 3, 4, 5]]]})", {{4294967297, 1, 2, 3, 4}}},
      {R"({"rect": [10, 20]})", {{1, 10, 20, 0, 0}}},
      {R"({"rect": []})", {{1, 0, 0, 0, 0}}},
      {R"({"rect": [-5, "1", 9223372036854775808, 1e2, 7]})", {{1, -5, 0, 0, 0}}},
      {R"({"rect": "300 55 575 175", "page": 4294967298})", {{4294967298, 300, 55, 575, 175}}},
      {R"({"page": -1})", {kDefault}},
      {R"({"page": 2.0})", {kDefault}},
      {R"({"page": 0})", {{0, 300, 55, 575, 175}}},
  };
  for (const auto& [doc, expected] : cases) {
    EXPECT_EQ(read_placements(parse_ok(doc)), expected) << doc;
  }
  // A document that is itself an array is read like an empty object. It is not taken for the list
  // of placements.
  EXPECT_EQ(read_placements(json::array()), List{kDefault});
}

// ---- Checks ---------------------------------------------------------------

TEST(SignOptionsChecks, LtvWithEncryption) {
  const char* kMessage = "encrypted output is not supported together with ltv/lta (use B-B or B-T)";
  // The check works on the options as read, so an empty password or a textual "true" does not
  // count as asking for the feature. prepare passes with both keys present because it does not
  // take encrypt_password from the document.
  const std::tuple<const char*, Operation, bool> cases[] = {
      {R"({"lta": true, "encrypt_password": "pw"})", kSignPfx, false},
      {R"({"ltv": true, "encrypt_password": "pw"})", kSignPfx, false},
      {R"({"lta": true, "encrypt_password": ""})", kSignPfx, true},
      {R"({"ltv": "true", "encrypt_password": "pw"})", kSignPfx, true},
      {R"({"encrypt_password": "pw"})", kSignPfx, true},
      {R"({"lta": true})", kSignPfx, true},
      {R"({"lta": true, "encrypt_password": "pw"})", kPrepare, true},
  };
  for (const auto& [doc, op, ok] : cases) {
    const Result<void> check = check_ltv_encryption(read(doc, op));
    EXPECT_EQ(check.ok(), ok) << doc;
    if (!check.ok()) {
      EXPECT_EQ(check.message(), kMessage);
    }
  }
}

TEST(SignOptionsChecks, SigningTimeMustBeAPdfDate) {
  // The date may stop after any whole field from the year on, but a zone may only follow the
  // seconds. The apostrophe between zone hours and minutes is required once minutes are given,
  // while the closing one is optional.
  const char* accepted[] = {
      "D:2024", "D:202402", "D:20240229", "D:2024022923", "D:202402292359", "D:20240229235959",
      "D:20240229235959Z", "D:20240229235959+05", "D:20240229235959+05'", "D:20240229235959+05'30",
      "D:20240229235959-08'00'", "D:20240229235959Z00'00'", "D:19991231000000+23'59'",
  };
  for (const char* time : accepted) {
    const std::string doc = std::string(R"({"signing_time": ")") + time + "\"}";
    auto options = read_sign_options(parse_ok(doc), kSignPfx);
    ASSERT_TRUE(options.ok()) << time << " -> " << options.message();
    EXPECT_EQ(options->signing_time, time);
  }
  // Besides wrong shapes, these cover the first value outside each range, such as month 13, hour
  // 24, minute 60 and second 60, as well as month and day 00. A half-written field, as in
  // "D:20240" or "D:2024022923595", is refused too, and so are blanks at either end.
  const char* refused[] = {
      "yesterday", "2024-02-29", "20240229", "d:2024", "D:", "D:202", "D:2024-02", "D:20240",
      "D:20241301", "D:20240001", "D:20240200", "D:20240232", "D:2024022924", "D:202402292360",
      "D:20240229235960", "D:2024022923595", "D:20240229+01'00'", "D:20240229235959X",
      "D:20240229235959+24'00'", "D:20240229235959+05'60'", "D:20240229235959+0530",
      "D:20240229235959+05'30''", "D:20240229235959Z ", " D:2024",
  };
  for (const char* time : refused) {
    const std::string doc = std::string(R"({"signing_time": ")") + time + "\"}";
    // The reader is called directly because read() would itself record a failure for a refused
    // document.
    auto options = read_sign_options(parse_ok(doc), kSignPfx);
    ASSERT_FALSE(options.ok()) << time;
    EXPECT_EQ(options.message(), std::string("signing_time: '") + time +
                                     "' is not a PDF date (use D:YYYYMMDDHHmmSSOHH'mm', every field "
                                     "after the year optional)");
  }
  // Only sign_pfx reads the key; a wrongly typed value counts as absent.
  EXPECT_TRUE(read_sign_options(parse_ok(R"({"signing_time": "yesterday"})"), kPrepare).ok());
  EXPECT_FALSE(read(R"({"signing_time": 20240101})", kSignPfx).signing_time);
  const auto parsed = parse_sign_options(R"({"signing_time": "now"})", kSignPfx);
  // rfind with position 0 can only match at the start, so this is a prefix test. It shows that a
  // fault in a value carries the key's name and not the "options JSON:" opening of a syntax fault.
  EXPECT_EQ(parsed.message().rfind("signing_time: 'now'", 0), 0u);
}

TEST(SignOptionsChecks, EncryptionPasswordsInPdfDocEncoding) {
  auto both = encryption_passwords("Zo\u00eb \u20ac\u2013\u02d8\ufb01", "\u0152uvre\u2122\u00ff");
  ASSERT_TRUE(both.ok()) << both.message();
  EXPECT_EQ(both->user, "Zo\xeb \xa0\x85\x18\x93");
  EXPECT_EQ(both->owner, "\x96uvre\x92\xff");

  // When both passwords are bad, the encrypt password is the one reported, with its first unusable
  // character. Visible characters are quoted as they are; invisible ones, such as the no-break
  // space, appear by number because quoting them would show nothing.
  const std::pair<std::pair<const char*, const char*>, const char*> refused[] = {
      {{"\u0416uk", "\u0416uk"}, "encrypt_password: '\u0416' has no PDFDocEncoding form"},
      {{"ok", "\U0001F512"}, "owner_password: '\U0001F512' has no PDFDocEncoding form"},
      {{"no\u00a0break", "x"}, "encrypt_password: U+00A0 has no PDFDocEncoding form"},
      {{"x", "soft\u00adhyphen"}, "owner_password: U+00AD has no PDFDocEncoding form"},
      {{"bell\a", "x"}, "encrypt_password: U+0007 has no PDFDocEncoding form"},
      {{"x", "del\x7f"}, "owner_password: U+007F has no PDFDocEncoding form"},
  };
  for (const auto& [passwords, message] : refused) {
    auto result = encryption_passwords(passwords.first, passwords.second);
    ASSERT_FALSE(result.ok()) << message;
    EXPECT_EQ(result.message(), std::string(message) + " (R4 passwords are PDFDocEncoding)");
  }
}

TEST(SignOptionsChecks, PdfDocEncodingAgreesWithQpdf) {
  // QPDF's own table, character by character over the Basic Multilingual
  // Plane. QPDF also passes control characters through and takes U+FFFD
  // for the undefined byte 0x9F; PDFDocEncoding defines neither.
  for (char32_t c = 0; c < 0x10000; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form, so there is nothing to compare.
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::string utf8 = QUtil::toUTF8(c);
    std::string expected;
    // QPDF returns false when it had to put the '?' in place of a character, and that result tells
    // "no such byte" apart from a real question mark.
    bool known = QUtil::utf8_to_pdf_doc(utf8, expected, '?');
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFD) known = false;
    const std::optional<uint8_t> byte = pdf::pdf_doc_byte(c);
    // An ASSERT stops at the first differing character instead of listing possibly thousands. The
    // cast is for the message: C++20 removes stream output of char32_t.
    ASSERT_EQ(byte.has_value(), known) << std::hex << static_cast<uint32_t>(c);
    // The byte is cast to char because the string holds char, which may be signed; compared as
    // uint8_t, every byte from 0x80 up would then differ.
    if (known) EXPECT_EQ(static_cast<char>(*byte), expected[0]) << std::hex << static_cast<uint32_t>(c);
  }
}

}  // namespace
}  // namespace ovlix
