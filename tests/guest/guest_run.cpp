// guest_run — runs a guest image (raw, loaded at 0x80010000, or a PS-X EXE) on the runtime's bus with
// the real devices, no BIOS, and the capture options of the runtime's command line, so that the
// frames of a headless run can be seen:
//
//   guest_run IMAGE [--arg N] [--capture-out DIR --capture-to N ...]
//
// Without the capture options and with a display, the program's frames are shown in a window through
// the runtime's own frame callback (events, audio, pacing, presentation, the benchmark window of
// PSX_RUNTIME_PERF_DIAG with PSX_BENCH_WINDOW); closing the window ends the run with code 0.
//
// The program starts with a0 = N (default 0). A capture run ends when the capture is complete, with
// exit code 0, or 2 when it failed; otherwise the run ends when the program returns (exit code 0,
// its v0 printed).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/config/ps1_exe.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/psx_video_timing.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/capture_frame.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/game_window.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/session.h"
#include "runtime/ui/capture.h"
#include "tests/guest/guest_machine.h"

namespace {

void on_vblank() {
    ++s_frame_count;
    if (host_capture_vblank_step()) {
        const int code = host_capture_finish();
        std::fflush(stdout);
        std::exit(code);
    }
}

// A BIOS-sized image of zeros: the runtime's memory wants one, the guest programs never call it.
bool init_memory() {
    std::error_code ec;
    const auto path = std::filesystem::temp_directory_path(ec) /
                      ("guest_run_rom_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".bin");
    {
        std::ofstream out(path, std::ios::binary);
        const std::vector<char> zeros(PSX_BIOS_ROM_SIZE);
        out.write(zeros.data(), std::streamsize(zeros.size()));
        if (!out) return false;
    }
    memory_init(path.string().c_str());
    std::filesystem::remove(path, ec);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: guest_run IMAGE [--arg N] [capture options]\n");
        return 1;
    }
    uint32_t arg = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--arg") && i + 1 < argc) {
            arg = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (!psx_capture_parse_arg(argc, argv, &i)) {
            std::fprintf(stderr, "guest_run: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    if (!init_memory()) {
        std::fprintf(stderr, "guest_run: cannot make the ROM image\n");
        return 1;
    }
    guest_test::GuestMachine m;
    uint32_t entry = guest_test::kGuestLoadAddress;
    std::ifstream probe(argv[1], std::ios::binary);
    char magic[8] = {};
    probe.read(magic, 8);
    if (!probe) {
        std::fprintf(stderr, "guest_run: cannot read '%s'\n", argv[1]);
        return 1;
    }
    if (!std::memcmp(magic, "PS-X EXE", 8)) {
        std::string error;
        const auto exe = Vessik::PS1ExeParser::parse_file(argv[1], error);
        if (!exe) {
            std::fprintf(stderr, "guest_run: %s\n", error.c_str());
            return 1;
        }
        const uint32_t load = exe->header.load_address();
        const uint32_t off = load & g_psx_ram_mask;
        if (off + exe->payload.size() > g_psx_ram_size) {
            std::fprintf(stderr, "guest_run: the executable does not fit in RAM\n");
            return 1;
        }
        std::memcpy(memory_get_ram_ptr() + off, exe->payload.data(), exe->payload.size());
        dirty_ram_mark_executable_range(off, uint32_t(exe->payload.size()));
        entry = exe->header.initial_pc();
        // As the console's loader starts a program: the stack address plus its size, when set.
        if (exe->header.stack_address()) m.cpu.gpr[29] = exe->header.stack_address() + exe->header.stack_size();
    } else if (!m.load_file(argv[1])) {
        std::fprintf(stderr, "guest_run: cannot load '%s'\n", argv[1]);
        return 1;
    }

    psx_cycles_set_devices(nullptr);
    psx_video_timing_set_pal(0);
    psx_cycles_reset_for_boot();
    interrupts_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    spu_init();
    if (psx_capture_requested()) {
        gpu_set_vblank_callback(on_vblank);
    } else {
        GameWindowRequest req;
        req.title = "guest_run";
        req.argv0 = argv[0];
        GameWindowFailure failure;
        g_headless = 0;
        if (!game_window_open(req, &failure)) {
            std::fprintf(stderr, "guest_run: no window (%s: %s); running without one\n", failure.call.c_str(),
                         failure.error.c_str());
            g_headless = 1;
        }
        present_session_reset();
        frame_gate_reset();
        gpu_set_vblank_callback(sdl_vblank_present);
    }

    if (!psx_capture_load_state_path()) {
        psx_capture_begin();
        if (psx_capture_failed()) return 2;
    }
    const uint32_t v0 = m.run(entry, arg);
    std::printf("guest_run: returned 0x%08X\n", v0);
    if (!psx_capture_requested()) {
        shutdown_runtime();
        return 0;
    }
    return host_capture_finish();
}
