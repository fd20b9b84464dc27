/*
 * Builds the even check with asserts off; any other setting fails compilation.
 */
#include "tests/asserts/asserts_checks.h"
#include "vessik_assert.h"

static_assert(VESSIK_ASSERTS == 0);

void check_even_asserts_off(int value, int* evaluations) {
    VESSIK_ASSERT((++*evaluations, value % 2 == 0), "the value is even");
}
