// One assertion over every independent validator, for tests whose point is
// that a signed file is accepted everywhere.
#pragma once

#include <cstddef>

#include "base/bytes.h"

namespace ovlix::test {

// qpdf's structure check is clean; pdfsig lists `pdfsig_signatures` signed
// fields (empty ones aside), each valid; mutool verifies every digest; pyHanko's
// validator passes every signature, its modification analysis included
// (the test is marked skipped when pyHanko is not there).
void expect_all_validators_accept(ByteView pdf, size_t pdfsig_signatures);

}  // namespace ovlix::test
