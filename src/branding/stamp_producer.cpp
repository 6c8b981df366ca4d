#include "branding/stamp_producer.h"

#include "branding/producer.h"
#include "pdf/object_model_errors.h"

namespace ovlix {

namespace {

// The producer text holds "©": as a PDF text string it must be UTF-16BE to
// read correctly (raw UTF-8 would show as "Â©").
pdf::String producer_string() { return pdf::text_string(producer_text()); }

// The new XMP text for an uncompressed metadata stream, if it changes.
std::optional<std::string> rewritten_xmp(QPDFObjectHandle metadata) {
  if (!metadata.isIndirect() || !metadata.isStream() || metadata.getDict().hasKey("/Filter")) {
    return std::nullopt;
  }
  const auto data = metadata.getRawStreamData();
  return rewrite_xmp_producer(ByteView(data->getBuffer(), data->getSize()));
}

}  // namespace

void stamp_producer(QPDF& qpdf) {
  // Stamping never fails the operation: a document whose /Info or metadata
  // the model cannot change keeps them as they are.
  pdf::object_model_partial([&] {
    QPDFObjectHandle trailer = qpdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isIndirect()) {
      info = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    if (info.isDictionary()) {
      info.replaceKey("/Producer", QPDFObjectHandle::newString(producer_string().bytes));
    }
    QPDFObjectHandle metadata = qpdf.getRoot().getKey("/Metadata");
    if (auto text = rewritten_xmp(metadata)) {
      metadata.replaceStreamData(*text, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
  });
}

void stamp_producer(pdf::DocumentUpdate& update, pdf::ObjRef catalog) {
  const pdf::String producer = producer_string();

  QPDFObjectHandle info = update.document().trailer().getKey("/Info");
  if (const std::optional<pdf::ObjRef> own = update.trailer_info()) {
    // The update already brings its own information dictionary.
    if (pdf::Dict* dict = update.objects().dict(*own)) dict->set("Producer", producer);
  } else if (info.isIndirect()) {
    if (info.isDictionary()) {
      auto dict = update.take_over_dict(pdf::ref_of(info));
      if (dict.ok()) (*dict)->set("Producer", producer);
    }
  } else {
    update.set_trailer_info(update.add(pdf::Value(pdf::Dict{{"Producer", producer}})));
  }

  QPDFObjectHandle metadata = update.document().object(catalog).getKey("/Metadata");
  auto rewritten = rewritten_xmp(metadata);
  if (!rewritten) return;
  auto dict = update.take_over_dict(pdf::ref_of(metadata));
  if (!dict.ok()) return;
  auto* stream = std::get_if<pdf::Stream>(update.objects().find(pdf::ref_of(metadata)));
  if (stream != nullptr) stream->data.assign(rewritten->begin(), rewritten->end());
}

}  // namespace ovlix
