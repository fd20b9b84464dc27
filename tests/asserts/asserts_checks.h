// The same check compiled twice: asserts_on.cpp with VESSIK_ASSERTS=1, asserts_off.cpp with 0.
#pragma once

// Asserts that `value` is even; counts every evaluation of the condition in `*evaluations`.
void check_even_asserts_on(int value, int* evaluations);
void check_even_asserts_off(int value, int* evaluations);
