// hand_copy_checkpoint.h — the render pass's earlier hand-made checkpoint, for comparison only.
#pragma once

#include "runtime/include/psx_cpu.h"

int hand_copy_checkpoint_save(const CPUState* ctx, const char** resource);
void hand_copy_checkpoint_restore(CPUState* ctx);
