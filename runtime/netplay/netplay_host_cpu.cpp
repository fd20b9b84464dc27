// netplay_host_cpu.cpp — the CPU record from SDL's feature queries.
#include "runtime/netplay/netplay_host_cpu.h"

#ifdef VESSIK_SDL3
#include <SDL3/SDL_cpuinfo.h>
#else
#include <SDL_cpuinfo.h>
#endif

namespace {

// This program's architecture code and its one simulation backend.
constexpr uint32_t kArchX86_64 = 2;
constexpr int kCompiledBackend = 2;

}  // namespace

extern "C" {

void psx_host_cpu_unknown(PsxHostCpuInfo* cpu) {
    if (!cpu) return;
    cpu->arch = kArchX86_64;
    cpu->features_known = 0;
    cpu->features = 0;
}

void psx_host_cpu_detect_sdl3(PsxHostCpuInfo* cpu) {
    if (!cpu) return;
    psx_host_cpu_unknown(cpu);
    cpu->features_known = 1;
    // Bit n of the record is entry n; each query is SDL's own runtime check.
    const bool present[] = {
        bool(SDL_HasSSE2()),   bool(SDL_HasSSE3()),    bool(SDL_HasSSE41()), bool(SDL_HasSSE42()),
        bool(SDL_HasAVX()),    bool(SDL_HasAVX2()),    bool(SDL_HasAVX512F()), bool(SDL_HasNEON()),
        bool(SDL_HasAltiVec()), bool(SDL_HasLSX()),    bool(SDL_HasLASX()),
    };
    for (unsigned bit = 0; bit < sizeof present / sizeof present[0]; ++bit)
        if (present[bit]) cpu->features |= uint64_t(1) << bit;
}

int psx_host_compiled_backend(void) { return kCompiledBackend; }

}  // extern "C"
