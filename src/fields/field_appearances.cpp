#include "fields/field_appearances.h"

#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/Pl_QPDFTokenizer.hh>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "fields/change_permissions.h"
#include "fields/field_tree.h"
#include "pdf/object_model_errors.h"
#include "pdf/signature_count.h"

namespace ovlix::fields {
namespace {

using pdf::Dict;
using pdf::ObjRef;

// The strings a content stream shows (operands of Tj, TJ, ' and ").
class ShownStrings : public QPDFObjectHandle::TokenFilter {
 public:
  void handleToken(QPDFTokenizer::Token const& token) override {
    if (token.getType() == QPDFTokenizer::tt_string) {
      pending_ += token.getValue();
    } else if (token.getType() == QPDFTokenizer::tt_word) {
      const std::string& op = token.getValue();
      if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") text += pending_;
      pending_.clear();
    }
  }
  std::string text;

 private:
  std::string pending_;
};

std::string without_spaces(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
             text.end());
  return text;
}

bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
}

// The content of an appearance stream, decoded; nothing when it is none.
// QPDF's drawing is a filter on the stream that acts on the first read
// only, so the content is read once and used from there.
std::optional<Bytes> content_of(QPDFObjectHandle appearance) {
  if (!appearance.isStream()) return std::nullopt;
  const auto data = appearance.getStreamData(qpdf_dl_generalized);
  return Bytes(data->getBuffer(), data->getBuffer() + data->getSize());
}

// Whether the content shows `value` (spaces and line breaks aside).
bool shows_value(const std::optional<Bytes>& content, const std::string& value) {
  if (!content) return false;
  ShownStrings shown;
  Pl_QPDFTokenizer tokenizer("shown text", &shown);
  tokenizer.write(content->data(), content->size());
  tokenizer.finish();
  return without_spaces(shown.text).find(without_spaces(value)) != std::string::npos;
}

// The widgets of a field: the field itself when it is one, and its kids
// that are widgets only. Validators (pyHanko) count a changed widget that
// is not a field of its own as an illegal change to what an earlier
// signature covers, so in a signed document those keep their appearance.
std::vector<QPDFObjectHandle> widgets_of(QPDFObjectHandle field, bool signed_document) {
  std::vector<QPDFObjectHandle> out;
  if (field.getKey("/Subtype").isNameAndEquals("/Widget")) out.push_back(field);
  if (signed_document) return out;
  for (QPDFObjectHandle kid : widget_kids(field)) out.push_back(kid);
  return out;
}

// Copies a value QPDF drew into the update: references to input objects
// stay, objects QPDF made (numbered above the input's highest, where the
// update numbers its own) are carried in, dictionaries inline and streams
// as new objects of the update.
pdf::Value carried(pdf::DocumentUpdate& update, QPDFObjectHandle value, int depth = 0);

Dict carried_dict(pdf::DocumentUpdate& update, QPDFObjectHandle dict, int depth, std::string_view skipped = "") {
  Dict out;
  for (const std::string& key : dict.getKeys()) {
    if (key != skipped) out.set(key.substr(1), carried(update, dict.getKey(key), depth + 1));
  }
  return out;
}

// A stream as a new object of the update, holding `content` (decoded).
ObjRef carried_stream(pdf::DocumentUpdate& update, QPDFObjectHandle stream, Bytes content, int depth) {
  pdf::Stream copy;
  copy.dict = carried_dict(update, stream.getDict(), depth);
  for (const char* key : {"Length", "Filter", "DecodeParms"}) copy.dict.remove(key);
  copy.data = std::move(content);
  return update.add(std::move(copy));
}

pdf::Value carried(pdf::DocumentUpdate& update, QPDFObjectHandle value, int depth) {
  if (depth > 32) return pdf::Value();
  const bool made_here = value.isIndirect() &&
                         static_cast<uint32_t>(value.getObjectID()) > update.document().highest_object_number();
  if (!made_here && value.isIndirect()) return pdf::ref_of(value);
  if (value.isStream()) return carried_stream(update, value, *content_of(value), depth);
  if (value.isDictionary()) return carried_dict(update, value, depth);
  if (value.isArray()) {
    pdf::Array out;
    for (QPDFObjectHandle item : value.getArrayAsVector()) out.push_back(carried(update, item, depth + 1));
    return out;
  }
  return pdf::raw_value(value);
}

// Draws the widget's value with QPDF and points the widget at a copy of
// the drawing made in the update. Nothing changes when QPDF drew nothing
// that shows the value.
Result<void> redraw(pdf::DocumentUpdate& update, QPDFObjectHandle field, QPDFObjectHandle widget,
                    const std::string& value, QPDFObjectHandle default_resources) {
  QPDFAnnotationObjectHelper annotation(widget);
  QPDFFormFieldObjectHelper(field).generateAppearance(annotation);
  QPDFObjectHandle drawn = annotation.getAppearanceStream("/N");
  std::optional<Bytes> content = content_of(drawn);
  if (!shows_value(content, value)) return {};
  // The stream QPDF drew is the input's own stream under a content filter,
  // or one QPDF made; either way the update gets a copy of its own.
  const ObjRef stream = carried_stream(update, drawn, std::move(*content), 0);
  Dict* stream_dict = update.objects().dict(stream);
  if (!stream_dict->has("Resources") && default_resources.isDictionary()) {
    stream_dict->set("Resources", carried(update, default_resources));  // the /DA font lives there
  }

  OVLIX_TRY_ASSIGN(Dict* widget_dict, update.take_over_dict(pdf::ref_of(widget)));
  QPDFObjectHandle states = widget.getKey("/AP");
  Dict appearances = states.isDictionary() ? carried_dict(update, states, 0, "/N") : Dict{};
  appearances.set("N", stream);
  widget_dict->set("AP", std::move(appearances));
  return {};
}

}  // namespace

Result<void> refresh_field_appearances(pdf::DocumentUpdate& update) {
  pdf::LoadedDocument& document = update.document();
  QPDFObjectHandle default_resources = document.qpdf().getRoot().getKey("/AcroForm").getKey("/DR");
  const bool signed_document = pdf::count_signatures(document.qpdf()) > 0;
  for (const FormField& field : all_form_fields(document)) {
    const std::string type = field_type(field.dict);
    if (type != "/Tx" && type != "/Ch") continue;
    const std::string value = QPDFFormFieldObjectHelper(field.dict).getValueAsString();
    if (without_spaces(value).empty() || !is_ascii(value)) continue;
    if (!check_fields_unlocked(document, {field}).ok()) continue;
    for (QPDFObjectHandle widget : widgets_of(field.dict, signed_document)) {
      if (shows_value(content_of(QPDFAnnotationObjectHelper(widget).getAppearanceStream("/N")), value)) continue;
      // A field QPDF cannot draw keeps its appearance.
      OVLIX_TRY(pdf::object_model_or([&] { return redraw(update, field.dict, widget, value, default_resources); },
                                     Result<void>()));
    }
  }
  return {};
}

}  // namespace ovlix::fields
