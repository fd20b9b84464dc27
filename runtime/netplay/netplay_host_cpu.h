// netplay_host_cpu.h — the host CPU record and the simulation backend this program was built with,
// as start-up describes the host for a qualified netplay host profile.
//
// The features come from SDL's CPU queries. Main thread (no state is kept).
#pragma once

#include "runtime/netplay/netplay_host_profile.h"

extern "C" {

// Architecture 2 (this program is built for x86-64), features unknown; null is ignored.
void psx_host_cpu_unknown(PsxHostCpuInfo* cpu);
// Architecture 2 with the features SDL reports (features_known 1); null is ignored.
void psx_host_cpu_detect_sdl3(PsxHostCpuInfo* cpu);
// The simulation backend compiled into this program: always 2.
int psx_host_compiled_backend(void);

}  // extern "C"
