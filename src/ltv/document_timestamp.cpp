/*
 * Adds a document timestamp in two stages, because the token covers bytes that must be fixed
 * before it is requested. prepare_timestamp_field saves an update whose signature value reserves
 * room for the token; add_document_timestamp then hashes the covered bytes, obtains a token for
 * that digest and writes it into the reserved gap. Nothing outside the gap may change once the
 * hash is taken, or the token no longer matches the file.
 */
#include "ltv/document_timestamp.h"

#include "crypto/openssl_support.h"
#include "fields/form_registry.h"
#include "fields/signature_dict.h"
#include "pdf/byte_range.h"
#include "pdf/object_model_errors.h"
#include "pdf/prepared_document.h"
#include "pdf/save_update.h"
#include "tsa/timestamp_client.h"

namespace ovlix {
namespace {

using pdf::Dict;
using pdf::name;
using pdf::ObjRef;

// 132 is 4 + 128, the annotation flags Print and Locked.
constexpr int kPrintAndLocked = 132;
constexpr std::string_view kArchiveFieldName = "ArchiveTimestamp";

Result<PreparedDocument> prepare_timestamp_field(pdf::LoadedDocument& document,
                                                 uint64_t contents_size) {
  OVLIX_TRY_ASSIGN(const ObjRef catalog, fields::catalog_ref(document));
  const std::vector<ObjRef> pages = fields::page_list(document);
  const std::string field_name = archive_field_name(fields::existing_field_names(document));

  pdf::DocumentUpdate update(document);
  // Each token byte takes two hex digits, so a contents_size of 8192 reserves 16384 zeros between
  // the angle brackets.
  std::string contents = "<" + std::string(2 * contents_size, '0') + ">";
  const ObjRef timestamp = update.add(pdf::Value(Dict{
      {"Type", name("DocTimeStamp")},
      {"Filter", name("Adobe.PPKLite")},
      {"SubFilter", name("ETSI.RFC3161")},
      {"ByteRange", pdf::Raw{std::string(kByteRangePlaceholder), pdf::Slot::kByteRange}},
      {"Contents", pdf::Raw{std::move(contents), pdf::Slot::kContents}},
  }));
  // Field and widget share one dictionary. The empty rectangle keeps the widget from showing on
  // the page.
  Dict field{{"Type", name("Annot")},   {"Subtype", name("Widget")}, {"FT", name("Sig")},
             {"T", pdf::literal(field_name)},
             {"Rect", pdf::Array{0, 0, 0, 0}}, {"F", kPrintAndLocked}, {"V", timestamp}};
  // A document without pages still gets the field in its form, but no /P and no entry in a page's
  // annotations.
  if (!pages.empty()) field.set("P", pages[0]);
  const ObjRef field_ref = update.add(pdf::Value(std::move(field)));

  OVLIX_TRY(fields::register_fields(update, catalog, {field_ref}));
  if (!pages.empty()) fields::add_widgets_to_pages(update, {{pages[0], field_ref}});
  OVLIX_TRY_ASSIGN(pdf::SignatureUpdate saved, pdf::save_signature_update(update));
  return finish_prepared(std::move(saved.file), saved.placeholder);
}

}  // namespace

std::string archive_field_name(const std::set<std::string>& taken) {
  // Field names must be unique; numbering starts at 2 so that the first
  // archive timestamp keeps the plain name.
  std::string candidate(kArchiveFieldName);
  // With "ArchiveTimestamp" and "ArchiveTimestamp_2" taken, the loop stops at
  // "ArchiveTimestamp_3".
  for (uint64_t n = 2; taken.contains(candidate); ++n) {
    candidate = std::string(kArchiveFieldName) + "_" + std::to_string(n);
  }
  return candidate;
}

Result<TimestampedDocument> add_document_timestamp(ByteView pdf,
                                                   const std::optional<std::string>& tsa_url,
                                                   const std::optional<std::string>& tsa_auth,
                                                   uint64_t contents_size,
                                                   const std::optional<std::string>& password,
                                                   bool tsa_fallback) {
  // A bad size is refused before the file is loaded or an authority is contacted.
  OVLIX_TRY(fields::check_contents_size(contents_size));
  OVLIX_TRY_ASSIGN(auto document, pdf::LoadedDocument::load(pdf, "load", password));
  Result<PreparedDocument> prepared =
      pdf::object_model_call([&] { return prepare_timestamp_field(*document, contents_size); });
  if (!prepared.ok()) return std::move(prepared).take_error();

  const Bytes digest = crypto::digest(crypto::DigestKind::kSha256, prepared->covered());
  OVLIX_TRY_ASSIGN(Bytes token, timestamp_with_fallback(tsa_url, tsa_auth, digest, tsa_fallback));

  // The gap runs from byte_range[1] to byte_range[2] and includes both angle brackets, hence the
  // 2. Capacity counts hex digits: a gap of 16386 leaves 16384, enough for a token of 8192 bytes.
  const uint64_t capacity = prepared->byte_range[2] - prepared->byte_range[1] - 2;
  if (capacity < 2 * static_cast<uint64_t>(token.size())) {
    return make_error("archive timestamp token too large for container");
  }
  // The token is embedded before it is moved into the result below; the move leaves it unusable
  // here.
  OVLIX_TRY(embed_prepared(*prepared, token));
  return TimestampedDocument{prepared->file.joined(), std::move(token), prepared->byte_range};
}

}  // namespace ovlix
