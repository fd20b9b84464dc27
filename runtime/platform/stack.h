// stack.h — how much of its own stack the calling thread uses.
//
// The boundary probe between interpreted and compiled guest code watches host stack growth through
// nested dispatch. Called on the emulation thread.
#pragma once

#include <cstddef>

// Bytes between the calling thread's stack base and the current stack position; 0 when the current
// position is not on the thread's own stack (a fiber's stack) or the host cannot tell.
size_t platform_stack_used_bytes();
