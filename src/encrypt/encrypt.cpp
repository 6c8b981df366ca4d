#include "encrypt/encrypt.h"

#include <algorithm>

#include "cms/openssl_support.h"
#include "pdfutil/qpdf_session.h"

namespace ovlix {
namespace {

constexpr long long kPlaceholderNumber = 9999999999LL;

// The first dictionary with /Type /Sig and /Contents, by object number.
std::optional<QPDFObjectHandle> signature_dictionary(QPDF& qpdf) {
  return pdf::find_object(qpdf, /*from_highest=*/false, [](QPDFObjectHandle& object) {
    return object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Sig") &&
           object.hasKey("/Contents");
  });
}

// A file identifier for a document without one: the first 16 bytes of the
// SHA-256 of every object number (4 bytes, little-endian, ascending).
void ensure_file_id(QPDF& qpdf) {
  QPDFObjectHandle trailer = qpdf.getTrailer();
  if (trailer.hasKey("/ID")) return;
  std::vector<QPDFObjGen> ids;
  for (const auto& [og, entry] : qpdf.getXRefTable()) ids.push_back(og);
  std::sort(ids.begin(), ids.end());
  Bytes numbers;
  for (const QPDFObjGen& og : ids) {
    const auto n = static_cast<uint32_t>(og.getObj());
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

Result<EncryptedDocument> encrypt_prepared(ByteView prepared, const std::string& user_password,
                                           const std::string& owner_password) {
  auto opened = pdf::open_qpdf(prepared);
  if (!opened.ok()) return with_prefix("load", opened.message());
  QPDF& qpdf = **opened;
  std::optional<QPDFObjectHandle> signature;
  try {
    signature = signature_dictionary(qpdf);
    if (signature) {
      // The rewrite moves every object, so the finalised numbers are wrong
      // there; the wide placeholder guarantees room for the new ones.
      QPDFObjectHandle range = QPDFObjectHandle::newArray();
      range.appendItem(QPDFObjectHandle::newInteger(0));
      for (int i = 0; i < 3; ++i) range.appendItem(QPDFObjectHandle::newInteger(kPlaceholderNumber));
      signature->replaceKey("/ByteRange", range);
    }
    ensure_file_id(qpdf);
  } catch (const std::exception& e) {
    return with_prefix("load", e.what());
  }

  QPDFWriter writer(qpdf);
  try {
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setR4EncryptionParametersInsecure(user_password.c_str(), owner_password.c_str(),
                                             /*allow_accessibility=*/true, /*allow_extract=*/true,
                                             /*allow_assemble=*/true,
                                             /*allow_annotate_and_form=*/true,
                                             /*allow_form_filling=*/true,
                                             /*allow_modify_other=*/true, qpdf_r3p_full,
                                             /*encrypt_metadata=*/true, /*use_aes=*/true);
  } catch (const std::exception& e) {
    return with_prefix("encryption setup", e.what());
  }
  OVLIX_TRY_ASSIGN(Bytes saved, pdf::write_whole(writer));

  EncryptedDocument out;
  out.pdf = std::move(saved);
  if (signature) {
    const QPDFObjGen written = writer.getRenumberedObjGen(signature->getObjGen());
    const auto xref = writer.getWrittenXRefTable();
    const auto entry = xref.find(written);
    if (entry == xref.end()) return make_error("save: the signature dictionary was not written");
    out.signature_offset = static_cast<size_t>(entry->second.getOffset());
  }
  return out;
}

}  // namespace ovlix
