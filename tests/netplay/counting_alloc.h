// counting_alloc.h — counts every operator new of this thread, so a test can show that a piece
// of code allocates nothing. Read the count around the code under test only: the test framework
// itself allocates in its assertions.
#pragma once

#include <cstdint>

namespace hvnt_test {

// Allocations made through operator new on this thread so far.
uint64_t allocations();

}  // namespace hvnt_test
