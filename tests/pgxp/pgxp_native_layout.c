/* pgxp_native.h as generated C code sees it: the record's layout measured by a C compiler. */
#include <stddef.h>

#include "runtime/devices/pgxp_native.h"

size_t pgxp_test_c_native_word_layout(size_t* source_offset, size_t* projection_offset) {
    *source_offset = offsetof(PGXPNativeWord, source);
    *projection_offset = offsetof(PGXPNativeWord, projection);
    return sizeof(PGXPNativeWord);
}
