/*
 * Rewrites a prepared PDF with encryption and finds the signature's placeholders again in the
 * result. The signature dictionary is followed through the rewrite: its object handle leads to the
 * new object number, the writer's cross-reference table gives the offset, and the placeholder is
 * read there in the saved bytes. Changing the document, setting up encryption, writing and looking
 * up must happen in that order.
 */
#include "encrypt/encrypt.h"

#include <algorithm>

#include "crypto/openssl_support.h"
#include "pdf/placeholder_reader.h"
#include "pdf/object_model_errors.h"
#include "pdf/qpdf_session.h"

namespace ovlix {
namespace {

// Ten digits, so an offset or length of up to ten digits can take its place without moving a byte.
constexpr long long kPlaceholderNumber = 9999999999LL;

// A file identifier for a document without one: the first 16 bytes of the
// SHA-256 of every object number (4 bytes, little-endian, ascending).
void ensure_file_id(QPDF& qpdf) {
  QPDFObjectHandle trailer = qpdf.getTrailer();
  // An existing identifier is kept. Revision 4 mixes the first /ID string into the file key, so it
  // is settled before encryption is set up.
  if (trailer.hasKey("/ID")) return;
  std::vector<QPDFObjGen> ids;
  for (const auto& [og, entry] : qpdf.getXRefTable()) ids.push_back(og);
  // Sorting fixes the hash input: the same object numbers give the same identifier.
  std::sort(ids.begin(), ids.end());
  Bytes numbers;
  for (const QPDFObjGen& og : ids) {
    const auto n = static_cast<uint32_t>(og.getObj());
    // Object 258 adds 02 01 00 00.
    for (int i = 0; i < 4; ++i) numbers.push_back(static_cast<uint8_t>(n >> (8 * i)));
  }
  const Bytes digest = crypto::digest(crypto::DigestKind::kSha256, numbers);
  const std::string id(digest.begin(), digest.begin() + 16);
  QPDFObjectHandle array = QPDFObjectHandle::newArray();
  array.appendItem(QPDFObjectHandle::newString(id));
  array.appendItem(QPDFObjectHandle::newString(id));
  trailer.replaceKey("/ID", array);
}

}  // namespace

Result<EncryptedDocument> encrypt_prepared(ByteView prepared, pdf::ObjRef signature_ref,
                                           const std::string& user_password,
                                           const std::string& owner_password) {
  auto opened = pdf::open_qpdf(prepared);
  if (!opened.ok()) return with_prefix("load", opened.message());
  QPDF& qpdf = **opened;
  QPDFObjectHandle signature;
  OVLIX_TRY(pdf::object_model_call(
      [&]() -> Result<void> {
        signature = qpdf.getObject(static_cast<int>(signature_ref.number), signature_ref.generation);
        if (!signature.isDictionary()) return make_error("load: the signature dictionary is missing");
        // The rewrite moves every object, so the finalised numbers are wrong
        // there; the wide placeholder guarantees room for the new ones.
        QPDFObjectHandle range = QPDFObjectHandle::newArray();
        // This zero is already final, as the signed ranges start at the beginning of the file;
        // only the other three values are placeholders.
        range.appendItem(QPDFObjectHandle::newInteger(0));
        for (int i = 0; i < 3; ++i) range.appendItem(QPDFObjectHandle::newInteger(kPlaceholderNumber));
        signature.replaceKey("/ByteRange", range);
        ensure_file_id(qpdf);
        return {};
      },
      "load"));

  QPDFWriter writer(qpdf);
  OVLIX_TRY(pdf::object_model_call(
      [&]() -> Result<void> {
        // Inside an object stream the signature dictionary would be compressed and have no file
        // offset of its own, which the lookup below needs.
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setR4EncryptionParametersInsecure(user_password.c_str(), owner_password.c_str(),
                                                 /*allow_accessibility=*/true, /*allow_extract=*/true,
                                                 /*allow_assemble=*/true,
                                                 /*allow_annotate_and_form=*/true,
                                                 /*allow_form_filling=*/true,
                                                 /*allow_modify_other=*/true, qpdf_r3p_full,
                                                 /*encrypt_metadata=*/true, /*use_aes=*/true);
        return {};
      },
      "encryption setup"));
  OVLIX_TRY_ASSIGN(Bytes saved, pdf::write_whole(writer));

  // The new numbers and offsets exist only once the file has been written.
  const QPDFObjGen written = writer.getRenumberedObjGen(signature.getObjGen());
  const auto xref = writer.getWrittenXRefTable();
  const auto entry = xref.find(written);
  if (entry == xref.end()) return make_error("save: the signature dictionary was not written");
  const pdf::ObjRef written_ref{static_cast<uint32_t>(written.getObj()), static_cast<uint16_t>(written.getGen())};
  auto placeholder =
      pdf::read_placeholder(saved, written_ref, static_cast<uint64_t>(entry->second.getOffset()));
  if (!placeholder.ok()) return with_prefix("save", placeholder.message());
  return EncryptedDocument{std::move(saved), *placeholder};
}

}  // namespace ovlix
