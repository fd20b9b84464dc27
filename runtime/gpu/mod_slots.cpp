// mod_slots.cpp — the mod hooks of mod_slots.h, filled by the mod library.
#include "runtime/gpu/mod_slots.h"

extern "C" {
PsxModGpuHooks g_psx_mod_gpu_hooks;
}
