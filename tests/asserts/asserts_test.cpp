// VESSIK_ASSERT: where asserts are on, a condition that fails stops the process with its text, file
// and reason on standard error, and one that holds costs one evaluation; where they are off, the
// condition is never evaluated.
#include <gtest/gtest.h>

#include "tests/asserts/asserts_checks.h"

TEST(Asserts, AFailedConditionStopsAndSaysWhyWhereAssertsAreOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int evaluations = 0;
    EXPECT_DEATH(check_even_asserts_on(3, &evaluations),
                 "vessik: assertion failed: .*value % 2 == 0.* \\(.*asserts_on.cpp:[0-9]+\\): the value is even");
    check_even_asserts_on(4, &evaluations);
    EXPECT_EQ(evaluations, 1);
}

TEST(Asserts, AreAbsentWhereOff) {
    int evaluations = 0;
    check_even_asserts_off(3, &evaluations);
    EXPECT_EQ(evaluations, 0);
}
