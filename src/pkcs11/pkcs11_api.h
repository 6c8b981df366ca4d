// The PKCS#11 interface as p11-kit ships it, in its standard (compatibility)
// names.
#pragma once

#include <p11-kit/pkcs11.h>
