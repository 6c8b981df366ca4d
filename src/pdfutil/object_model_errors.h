// The object model (QPDF) reports malformed structures and failed writes by
// throwing. Work that uses it runs through here, which turns such an
// exception into an error value with the model's own text, prefixed with
// the stage when one is given ("save: ...").
#pragma once

#include <exception>
#include <type_traits>

#include "base/result.h"

namespace ovlix::pdf {

template <typename Work>
auto object_model_call(Work&& work, const char* stage = nullptr) -> std::invoke_result_t<Work> {
  try {
    return work();
  } catch (const std::exception& e) {
    if (stage != nullptr) return with_prefix(stage, e.what());
    return make_error(e.what());
  }
}

}  // namespace ovlix::pdf
