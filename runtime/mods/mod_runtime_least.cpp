// mod_runtime_least.cpp — least form of the mod runtime's core hooks until the mod runtime is
// written: no mod runs, so there is never a host-output scope and a VBlank has nothing to tell;
// its diagnostic counters are not kept (nothing reads them yet).
#include "runtime/mods/mod_runtime.h"

extern "C" {
int psx_mod_host_output_scope(void) { return 0; }
void mod_runtime_on_vblank(void) {}
void psx_mod_counter_add(const char*, uint32_t) {}
}
