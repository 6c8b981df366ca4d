/*
 * Describes the interactive form as JSON: form-wide switches first, then one entry per field with
 * its kind, its read-only state and the places where it appears. The kind comes from the field
 * type refined by flag bits, and both may be inherited from parent fields. Signature fields are
 * matched by object number against the signers the caller has already collected, so signatures
 * must be read before this report is built.
 */
#include "inspect/form_info.h"

#include "inspect/json_numbers.h"

namespace ovlix::inspect {
namespace {

// Field flags (/Ff) bits, counted from 1.
constexpr long long kReadOnly = 1LL << 0;
constexpr long long kRadio = 1LL << 15;
constexpr long long kPushbutton = 1LL << 16;
constexpr long long kCombo = 1LL << 17;

// /Ff, inherited like /FT.
long long field_flags(QPDFObjectHandle field) {
  // The nearest /Ff wins, so a field's own value hides its parent's. The depth limit ends the walk
  // after 33 nodes, which also stops a /Parent chain that loops; without a value the flags count
  // as 0.
  for (int depth = 0; field.isDictionary() && depth <= 32; ++depth) {
    QPDFObjectHandle flags = field.getKey("/Ff");
    if (flags.isInteger()) return flags.getIntValue();
    field = field.getKey("/Parent");
  }
  return 0;
}

bool is_widget(QPDFObjectHandle node) { return node.getKey("/Subtype").isNameAndEquals("/Widget"); }

nlohmann::ordered_json widgets_of(QPDFObjectHandle field, const PageIndex& pages) {
  std::vector<QPDFObjectHandle> widgets;
  // A field with a single widget is often the widget itself.
  if (is_widget(field)) widgets.push_back(field);
  for (QPDFObjectHandle kid : fields::widget_kids(field)) widgets.push_back(kid);
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (QPDFObjectHandle widget : widgets) {
    const int page = pages.page_of_widget(widget);
    // Page numbers start at 1; a result of 0 or less means no page was found for the widget and is
    // reported as null.
    out.push_back({{"page", page > 0 ? nlohmann::ordered_json(page) : nlohmann::ordered_json(nullptr)},
                   {"rect", rect_value(read_rect(widget.getKey("/Rect")))}});
  }
  return out;
}

}  // namespace

std::string field_kind(QPDFObjectHandle field) {
  const std::string type = fields::field_type(field);
  const long long flags = field_flags(field);
  if (type == "/Tx") return "text";
  if (type == "/Sig") return "signature";
  if (type == "/Btn") {
    // Pushbutton is tested first, so it wins if both bits are set. /Ff 65536 gives pushbutton,
    // 32768 gives radio, and 0 leaves checkbox.
    if (flags & kPushbutton) return "pushbutton";
    return (flags & kRadio) ? "radio" : "checkbox";
  }
  if (type == "/Ch") return (flags & kCombo) ? "combo" : "list";
  return "unknown";
}

nlohmann::ordered_json form_report(QPDF& qpdf, const std::vector<fields::FormField>& fields, const PageIndex& pages,
                           const std::map<QPDFObjGen, std::string>& signers) {
  QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
  // Without a form dictionary a null object stands in, so the isBool test below yields false.
  QPDFObjectHandle need_appearances = form.isDictionary() ? form.getKey("/NeedAppearances")
                                                         : QPDFObjectHandle::newNull();
  nlohmann::ordered_json report = {
      {"present", form.isDictionary()},
      {"xfa", form.isDictionary() && form.hasKey("/XFA") && !form.getKey("/XFA").isNull()},
      {"need_appearances", need_appearances.isBool() && need_appearances.getBoolValue()},
      {"fields", nlohmann::ordered_json::array()},
  };
  for (const fields::FormField& field : fields) {
    const std::string kind = field_kind(field.dict);
    nlohmann::ordered_json entry = {{"name", field.full_name},
                            {"type", kind},
                            {"read_only", (field_flags(field.dict) & kReadOnly) != 0}};
    if (kind == "signature") {
      auto signer = signers.find(field.dict.getObjGen());
      // Presence in the map alone makes the field signed; an empty name still counts, with signer
      // reported as null.
      entry["signed"] = signer != signers.end();
      entry["signer"] = (signer != signers.end() && !signer->second.empty()) ? nlohmann::ordered_json(signer->second)
                                                                              : nlohmann::ordered_json(nullptr);
    }
    entry["widgets"] = widgets_of(field.dict, pages);
    report["fields"].push_back(entry);
  }
  return report;
}

}  // namespace ovlix::inspect
