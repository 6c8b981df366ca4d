// Bad inputs to every export, as a table: null pointers with lengths, empty
// and truncated files, garbage, and text arguments that are not UTF-8. Each
// call ends with status 1 and the message of the stage that refused the
// input, hands back only that message, and leaves the caller's bytes as they
// were.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "api_support.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

// The arguments of one call; a null data pointer with a length is allowed.
struct Args {
  const uint8_t* pdf = nullptr;
  size_t pdf_len = 0;
  const uint8_t* second = nullptr;  // credentials, or the CMS for ovlix_embed
  size_t second_len = 0;
  const char* text = nullptr;       // options or password
};

struct Export {
  const char* name;
  std::function<Call(const Args&)> call;
};

const std::vector<Export>& exports() {
  static const std::vector<Export> list = {
      {"sign_pfx",
       [](const Args& a) {
         return take_call([&](uint8_t** o, size_t* l) {
           return ovlix_sign_pfx(a.pdf, a.pdf_len, a.second, a.second_len, a.text, o, l);
         });
       }},
      {"sign_field",
       [](const Args& a) {
         return take_call([&](uint8_t** o, size_t* l) {
           return ovlix_sign_field(a.pdf, a.pdf_len, a.second, a.second_len, a.text, o, l);
         });
       }},
      {"prepare",
       [](const Args& a) {
         uint8_t* tbs = reinterpret_cast<uint8_t*>(0x1234);
         size_t tbs_len = 77;
         Call call = take_call([&](uint8_t** o, size_t* l) {
           return ovlix_prepare(a.pdf, a.pdf_len, a.text, o, l, &tbs, &tbs_len);
         });
         if (call.ok()) {
           ovlix_free(tbs, tbs_len);
         } else {
           // A failed prepare leaves the second output as the caller set it.
           EXPECT_EQ(tbs, reinterpret_cast<uint8_t*>(0x1234));
           EXPECT_EQ(tbs_len, 77u);
         }
         return call;
       }},
      {"cms_pfx",
       [](const Args& a) {
         return take_call([&](uint8_t** o, size_t* l) {
           return ovlix_cms_pfx(a.pdf, a.pdf_len, a.second, a.second_len, a.text, o, l);
         });
       }},
      {"embed",
       [](const Args& a) {
         return take_call([&](uint8_t** o, size_t* l) {
           return ovlix_embed(a.pdf, a.pdf_len, a.second, a.second_len, o, l);
         });
       }},
      {"prepare_fields",
       [](const Args& a) {
         return take_call([&](uint8_t** o, size_t* l) {
           return ovlix_prepare_fields(a.pdf, a.pdf_len, a.text, o, l);
         });
       }},
      {"add_doctimestamp",
       [](const Args& a) {
         return take_call([&](uint8_t** o, size_t* l) {
           return ovlix_add_doctimestamp(a.pdf, a.pdf_len, a.text, o, l);
         });
       }},
      {"decrypt",
       [](const Args& a) {
         return take_call([&](uint8_t** o, size_t* l) {
           return ovlix_decrypt(a.pdf, a.pdf_len, a.text, o, l);
         });
       }},
      {"set_metadata",
       [](const Args& a) {
         return take_call([&](uint8_t** o, size_t* l) {
           return ovlix_set_metadata(a.pdf, a.pdf_len, a.text, o, l);
         });
       }},
  };
  return list;
}

const Export& find_export(const std::string& name) {
  for (const Export& e : exports()) {
    if (name == e.name) return e;
  }
  throw std::runtime_error("no export " + name);
}

Bytes garbage(size_t size) {
  Bytes bytes(size);
  uint32_t state = 12345;
  for (uint8_t& b : bytes) {
    state = state * 1103515245 + 12345;
    b = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

Bytes first_part(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

// The test inputs, made once.
struct Inputs {
  Bytes pdf = make_pdf({});
  Bytes pdf_with_field = make_pdf({.form = FixtureSpec::Form::kDirect, .field_names = {"Sig"}});
  Bytes p12 = read_pki("leaf-modern.p12");
  Bytes pem = read_pki("key-then-certs.pem");
  Bytes prepared;
};

const Inputs& inputs() {
  static const Inputs made = [] {
    Inputs in;
    in.prepared = call_prepare(in.pdf, "{}").prepared.out;
    return in;
  }();
  return made;
}

// One row: which export, which arguments, and the outcome. `message` is
// the whole message, or its beginning when `prefix_only`.
struct Row {
  std::string what;
  std::string export_name;
  std::optional<Bytes> pdf;  // nothing: a null pointer
  size_t null_pdf_len = 0;   // the length passed with a null pointer
  std::optional<Bytes> second;
  size_t null_second_len = 0;
  std::string text;
  ovlix_status status = OVLIX_ERROR;
  std::string message;
  bool prefix_only = false;
};

void run_row(const Row& row) {
  SCOPED_TRACE(row.export_name + ": " + row.what);
  // Copies taken before the call; the call must leave the originals alone.
  const std::optional<Bytes> pdf_before = row.pdf;
  const std::optional<Bytes> second_before = row.second;
  Args args;
  args.pdf = row.pdf ? row.pdf->data() : nullptr;
  args.pdf_len = row.pdf ? row.pdf->size() : row.null_pdf_len;
  args.second = row.second ? row.second->data() : nullptr;
  args.second_len = row.second ? row.second->size() : row.null_second_len;
  args.text = row.text.c_str();
  const Call call = find_export(row.export_name).call(args);
  EXPECT_EQ(call.status, row.status) << call.text();
  if (row.status != OVLIX_OK) {
    if (row.prefix_only) {
      EXPECT_EQ(call.text().rfind(row.message, 0), 0u) << call.text();
    } else {
      EXPECT_EQ(call.text(), row.message);
    }
  }
  EXPECT_EQ(row.pdf, pdf_before);
  EXPECT_EQ(row.second, second_before);
}

const std::string kPassword = R"({"password":"test-pass"})";
const std::string kSignField = R"({"password":"test-pass","field_name":"Sig"})";
const std::string kNotUtf8 = "{\"reason\":\"\xC3\x28\"}";
const std::string kNotUtf8Message = "utf-8: invalid utf-8 sequence of 1 bytes from index 11";

TEST(BadInput, TextArgumentsThatAreNotUtf8) {
  const Inputs& in = inputs();
  for (const Export& e : exports()) {
    if (std::string(e.name) == "embed") continue;  // takes no text
    run_row({.what = "options", .export_name = e.name, .pdf = in.pdf, .second = in.p12,
             .text = kNotUtf8, .message = kNotUtf8Message});
  }
}

TEST(BadInput, MissingAndEmptyPdfs) {
  const Inputs& in = inputs();
  struct Expectation {
    const char* export_name;
    std::string text;
    std::string message;
  } expectations[] = {
      {"sign_pfx", kPassword, "load PDF: "},
      {"sign_field", kSignField, "load PDF: "},
      {"prepare", "{}", "load PDF: "},
      {"prepare_fields", "{}", "load PDF: "},
      {"add_doctimestamp", "{}", "load: "},
      {"decrypt", "", "load PDF: "},
      {"set_metadata", "{}", "load PDF: "},
      {"embed", "", "no /ByteRange"},
  };
  const Bytes sample = read_file(OVLIX_SOURCE_DIR "/samples/sample.pdf");
  for (const auto& e : expectations) {
    const Bytes second = std::string(e.export_name) == "embed" ? Bytes{0x30, 0x03} : in.p12;
    run_row({.what = "null pdf with a length", .export_name = e.export_name, .null_pdf_len = 4096,
             .second = second, .text = e.text, .message = e.message, .prefix_only = true});
    run_row({.what = "empty pdf", .export_name = e.export_name, .pdf = Bytes{}, .second = second,
             .text = e.text, .message = e.message, .prefix_only = true});
    run_row({.what = "garbage", .export_name = e.export_name, .pdf = garbage(3000),
             .second = second, .text = e.text, .message = e.message, .prefix_only = true});
    run_row({.what = "header only", .export_name = e.export_name,
             .pdf = first_part(sample, 9), .second = second, .text = e.text,
             .message = e.message, .prefix_only = true});
  }
}

TEST(BadInput, MissingAndDamagedCredentials) {
  const Inputs& in = inputs();
  const Bytes p12_cut = first_part(in.p12, in.p12.size() / 2);
  // Cut inside the last certificate block, after its BEGIN line.
  const std::string pem_text(in.pem.begin(), in.pem.end());
  const Bytes pem_cut = first_part(in.pem, pem_text.rfind("-----BEGIN CERTIFICATE-----") + 40);
  const Bytes pem_no_key = first_part(
      in.pem, pem_text.find("-----BEGIN PRIVATE KEY-----") + 30);  // key block never ends
  struct Credential {
    const char* what;
    std::optional<Bytes> bytes;
    std::string message;
    bool prefix_only;
  } credentials[] = {
      {"null with a length", std::nullopt, "pkcs12: ", true},
      {"empty", Bytes{}, "pkcs12: ", true},
      {"garbage", garbage(2000), "pkcs12: ", true},
      {"truncated PKCS#12", p12_cut, "pkcs12: ", true},
      {"PEM cut inside a certificate", pem_cut, "unterminated PEM CERTIFICATE", false},
      {"PEM key block without its end", pem_no_key,
       "no (unencrypted) PRIVATE KEY block in the PEM \xE2\x80\x94 decrypt an encrypted key first, "
       "or use a .pfx",
       false},
  };
  struct Target {
    const char* export_name;
    const Bytes& pdf;
    std::string text;
  } targets[] = {{"sign_pfx", in.pdf, kPassword},
                 {"sign_field", in.pdf_with_field, kSignField},
                 {"cms_pfx", in.prepared, kPassword}};
  for (const auto& t : targets) {
    for (const auto& c : credentials) {
      run_row({.what = c.what, .export_name = t.export_name, .pdf = t.pdf, .second = c.bytes,
               .null_second_len = 512, .text = t.text, .message = c.message,
               .prefix_only = c.prefix_only});
    }
  }
}

TEST(BadInput, EmbedIntoDamagedPlaceholders) {
  const Inputs& in = inputs();
  const std::string text(in.prepared.begin(), in.prepared.end());
  const size_t contents = text.rfind("/Contents <");
  ASSERT_NE(contents, std::string::npos);
  const Bytes tbs = call_prepare(in.pdf, "{}").to_be_signed;
  const Call cms = call_cms(tbs, signer_p12(), with_password());
  ASSERT_TRUE(cms.ok()) << cms.text();
  struct Case {
    const char* what;
    Bytes pdf;
    std::string message;
  } cases[] = {
      // A cut file has lost the cross-reference section that names the
      // signature dictionary.
      {"cut inside the /Contents string", first_part(in.prepared, contents + 100), "no /ByteRange"},
      {"cut before /Contents", first_part(in.prepared, contents), "no /ByteRange"},
      {"garbage", garbage(5000), "no /ByteRange"},
  };
  for (const auto& c : cases) {
    run_row({.what = c.what, .export_name = "embed", .pdf = c.pdf, .second = cms.out,
             .message = c.message});
  }
  // What is written must be a SignedData: a truncated one, or none, is refused.
  const std::string not_cms = "the CMS is not a ContentInfo holding a SignedData";
  run_row({.what = "truncated CMS", .export_name = "embed", .pdf = in.prepared,
           .second = first_part(cms.out, cms.out.size() / 3), .message = not_cms});
  run_row({.what = "null CMS with a length", .export_name = "embed", .pdf = in.prepared,
           .null_second_len = 300, .message = not_cms});
}

TEST(BadInput, PlaceholderSizesBeyondTheLimit) {
  const Inputs& in = inputs();
  struct Case {
    const char* export_name;
    std::string text;
  } cases[] = {{"prepare", R"({"contents_size":1000000000000})"},
               {"sign_pfx", R"({"password":"test-pass","contents_size":1000000000000})"},
               {"add_doctimestamp", R"({"contents_size":1000000000000})"}};
  for (const auto& c : cases) {
    run_row({.what = "contents_size", .export_name = c.export_name, .pdf = in.pdf, .second = in.p12,
             .text = c.text,
             .message = "contents_size 1000000000000 is more than the 16777216 bytes a signature "
                        "may reserve"});
  }
  // The largest allowed size still gives a prepared file.
  run_row({.what = "largest contents_size", .export_name = "prepare", .pdf = in.pdf,
           .text = R"({"contents_size":16777216})", .status = OVLIX_OK});
}

TEST(BadInput, NullDataForCmsIsTheEmptyContent) {
  const Inputs& in = inputs();
  run_row({.what = "null data", .export_name = "cms_pfx", .null_pdf_len = 1000, .second = in.p12,
           .text = kPassword, .status = OVLIX_OK});
}

}  // namespace
}  // namespace ovlix::test
