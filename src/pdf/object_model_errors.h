// The object model (QPDF) reports malformed structures and failed writes by
// throwing. Its exceptions are caught here and nowhere else: work that uses
// the model runs through one of these calls.
#pragma once

#include <exception>
#include <type_traits>

#include "base/result.h"

namespace ovlix::pdf {

// Runs `work`; an exception becomes an error value with the model's own
// text, prefixed with the stage when one is given ("save: ...").
template <typename Work>
auto object_model_call(Work&& work, const char* stage = nullptr) -> std::invoke_result_t<Work> {
  try {
    return work();
  } catch (const std::exception& e) {
    if (stage != nullptr) return with_prefix(stage, e.what());
    return make_error(e.what());
  }
}

// Runs `work`; when the model throws, the answer is `fallback`. For reads
// whose failure has an answer of its own: the caller says at the call why
// the failure is not an error there.
template <typename Work, typename Fallback>
auto object_model_or(Work&& work, Fallback&& fallback) -> std::invoke_result_t<Work> {
  try {
    return work();
  } catch (const std::exception&) {
    return std::forward<Fallback>(fallback);
  }
}

// Runs `work`, which changes or gathers as it goes; when the model throws,
// what was done before the failure stands. The caller says at the call why
// that is enough.
template <typename Work>
void object_model_partial(Work&& work) {
  try {
    work();
  } catch (const std::exception&) {
  }
}

}  // namespace ovlix::pdf
