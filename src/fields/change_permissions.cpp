#include "fields/change_permissions.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ovlix::fields {
namespace {

// A signature dictionary that holds a signature (or its placeholder).
bool is_signed(QPDFObjectHandle signature) {
  return signature.isDictionary() && signature.hasKey("/Contents");
}

// The /TransformParams of the signature's references with `method`.
std::vector<QPDFObjectHandle> transform_params(QPDFObjectHandle signature, const std::string& method) {
  std::vector<QPDFObjectHandle> found;
  QPDFObjectHandle references = signature.getKey("/Reference");
  if (!references.isArray()) return found;
  for (QPDFObjectHandle reference : references.getArrayAsVector()) {
    if (!reference.isDictionary()) continue;
    QPDFObjectHandle transform = reference.getKey("/TransformMethod");
    QPDFObjectHandle params = reference.getKey("/TransformParams");
    if (transform.isName() && transform.getName() == method && params.isDictionary()) {
      found.push_back(params);
    }
  }
  return found;
}

bool permission_is(QPDFObjectHandle dict, int64_t wanted) {
  QPDFObjectHandle p = dict.getKey("/P");
  return p.isInteger() && p.getIntValue() == wanted;
}

// Each name of a lock's /Fields, as decoded text and as raw bytes.
std::vector<std::string> lock_names(QPDFObjectHandle lock) {
  std::vector<std::string> names;
  QPDFObjectHandle fields = lock.getKey("/Fields");
  if (!fields.isArray()) return names;
  for (QPDFObjectHandle name : fields.getArrayAsVector()) {
    if (!name.isString()) continue;
    names.push_back(name.getUTF8Value());
    names.push_back(name.getStringValue());
  }
  return names;
}

// The name itself and each parent's full name ("a.b.c": "a", "a.b", "a.b.c").
std::vector<std::string> name_and_parents(const std::string& full_name) {
  std::vector<std::string> out;
  for (size_t end = full_name.find('.'); end != std::string::npos; end = full_name.find('.', end + 1)) {
    out.push_back(full_name.substr(0, end));
  }
  out.push_back(full_name);
  return out;
}

// The locks of all signed fields, read once. /All and /Include locks are
// merged (a field is locked when any of them names it), so that checking a
// field costs no more with many of them; each /Exclude lock stays apart.
class FieldLocks {
 public:
  void add(QPDFObjectHandle lock, const std::string& signer) {
    QPDFObjectHandle action = lock.getKey("/Action");
    if (action.isNameAndEquals("/All")) {
      if (!all_signer_) all_signer_ = signer;
    } else if (action.isNameAndEquals("/Include")) {
      for (std::string& name : lock_names(lock)) included_.emplace(std::move(name), signer);
    } else if (action.isNameAndEquals("/Exclude")) {
      std::vector<std::string> names = lock_names(lock);
      excluded_.push_back({std::set<std::string>(names.begin(), names.end()), signer});
    }
  }

  // The signed field whose lock covers `field`, if any.
  std::optional<std::string> locked_by(const FormField& field) const {
    if (all_signer_) return all_signer_;
    std::vector<std::string> names = name_and_parents(field.full_name);
    const std::vector<std::string> raw = name_and_parents(field.raw_full_name);
    names.insert(names.end(), raw.begin(), raw.end());
    for (const std::string& name : names) {
      if (auto found = included_.find(name); found != included_.end()) return found->second;
    }
    for (const auto& [excepted, signer] : excluded_) {
      bool named = false;
      for (const std::string& name : names) named = named || excepted.contains(name);
      if (!named) return signer;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> all_signer_;
  std::map<std::string, std::string> included_;  // name -> signer
  std::vector<std::pair<std::set<std::string>, std::string>> excluded_;
};

}  // namespace

Result<void> check_changes_allowed(pdf::LoadedDocument& document) {
  QPDFObjectHandle perms = document.qpdf().getRoot().getKey("/Perms");
  QPDFObjectHandle certification = perms.isDictionary() ? perms.getKey("/DocMDP") : QPDFObjectHandle::newNull();
  if (is_signed(certification)) {
    for (QPDFObjectHandle params : transform_params(certification, "/DocMDP")) {
      if (permission_is(params, 1)) {
        return make_error("the document is certified with no changes allowed (DocMDP permission 1)");
      }
    }
  }
  for (FormField& field : all_form_fields(document)) {
    QPDFObjectHandle lock = field.dict.getKey("/Lock");
    if (is_signed(field.dict.getKey("/V")) && lock.isDictionary() && permission_is(lock, 1)) {
      return make_error("the signature in field '" + field.full_name +
                        "' allows no changes (/Lock permission 1)");
    }
  }
  return {};
}

Result<void> check_fields_unlocked(pdf::LoadedDocument& document, const std::vector<FormField>& fields) {
  FieldLocks locks;
  for (FormField& signer : all_form_fields(document)) {
    QPDFObjectHandle signature = signer.dict.getKey("/V");
    if (!is_signed(signature)) continue;
    for (QPDFObjectHandle params : transform_params(signature, "/FieldMDP")) locks.add(params, signer.full_name);
    QPDFObjectHandle lock = signer.dict.getKey("/Lock");
    if (lock.isDictionary()) locks.add(lock, signer.full_name);
  }
  for (const FormField& field : fields) {
    if (auto signer = locks.locked_by(field)) {
      return make_error("field '" + field.full_name + "' is locked by the signature in field '" + *signer + "'");
    }
  }
  return {};
}

}  // namespace ovlix::fields
