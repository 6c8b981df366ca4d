#include "branding/stamp_producer.h"

#include "branding/producer.h"

namespace ovlix {

void stamp_producer(pdf::DocumentUpdate& update, pdf::ObjRef catalog) {
  // The producer text holds "©": as a PDF text string it must be UTF-16BE
  // to read correctly (raw UTF-8 would show as "Â©").
  const pdf::String producer = pdf::text_string(producer_text());

  QPDFObjectHandle info = update.document().trailer().getKey("/Info");
  if (info.isIndirect()) {
    if (info.isDictionary()) {
      auto dict = update.take_over_dict(pdf::ref_of(info));
      if (dict.ok()) (*dict)->set("Producer", producer);
    }
  } else {
    update.set_trailer_info(update.add(pdf::Value(pdf::Dict{{"Producer", producer}})));
  }

  QPDFObjectHandle metadata = update.document().object(catalog).getKey("/Metadata");
  if (!metadata.isIndirect() || !metadata.isStream() || metadata.getDict().hasKey("/Filter")) return;
  const auto data = metadata.getRawStreamData();
  auto rewritten = rewrite_xmp_producer(ByteView(data->getBuffer(), data->getSize()));
  if (!rewritten) return;
  auto dict = update.take_over_dict(pdf::ref_of(metadata));
  if (!dict.ok()) return;
  auto* stream = std::get_if<pdf::Stream>(update.objects().find(pdf::ref_of(metadata)));
  if (stream != nullptr) stream->data.assign(rewritten->begin(), rewritten->end());
}

}  // namespace ovlix
