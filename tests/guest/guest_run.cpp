// guest_run — runs a guest image (raw, loaded at 0x80010000, or a PS-X EXE) on the runtime's bus with
// the real devices, no BIOS, and the capture options of the runtime's command line, so that the
// frames of a headless run can be seen:
//
//   guest_run IMAGE [--arg N] [--renderer software|opengl|vulkan] [--vram-out FILE]
//             [--game GAME_TOML [--aspect W:H]] [--capture-out DIR --capture-to N ...]
//
// Without the capture options and with a display, the program's frames are shown in a window through
// the runtime's own frame callback (events, audio, pacing, presentation, the benchmark window of
// PSX_RUNTIME_PERF_DIAG with PSX_BENCH_WINDOW, the OpenGL render thread of PSX_RENDER_THREAD);
// closing the window ends the run with code 0.
//
// --renderer draws with that renderer: a capture run on a hidden window of its own (it needs a
// display), a windowed run in its window (OpenGL draws and presents there); when the renderer or
// its context is not available the run draws in software and says so. --vram-out writes the 1 MiB CPU copy of VRAM (little-endian words, row by row) when the run
// ends, after the renderer has brought it up to date.
//
// --game applies the [widescreen] table of that game.toml as start-up does, and runs the frame
// loop's widescreen refresh at every VBlank for the display aspect of --aspect (default 4:3).
//
// The program starts with a0 = N (default 0). A capture run ends when the capture is complete, with
// exit code 0, or 2 when it failed; otherwise the run ends when the program returns (exit code 0,
// its v0 printed). A VRAM file that cannot be written ends the run with code 3.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/config/config_loader.h"
#include "runtime/config/game_sites.h"
#include "runtime/config/ps1_exe.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/mdec.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/vk/gpu_vk_renderer.h"
#include "runtime/host/capture_frame.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/game_sites_push.h"
#include "runtime/host/game_window.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/session.h"
#include "runtime/ui/capture.h"
#include "tests/gpu/hidden_window.h"
#include "tests/guest/game_widescreen.h"
#include "tests/guest/guest_machine.h"

namespace {

const char* s_vram_out = nullptr;
bool s_widescreen = false;
HiddenWindow s_context_window;

// The end of a run: the renderer's pixels in the CPU copy, the VRAM file, the exit code.
int finish(int code) {
    if (s_vram_out) {
        if (gr_backend() == GR_BACKEND_OPENGL) gl_renderer_sync_cpu();
        else if (gr_backend() == GR_BACKEND_VULKAN) (void)gr_vram_read(0, 0);
        std::FILE* f = std::fopen(s_vram_out, "wb");
        const bool ok = f && std::fwrite(gpu_get_vram(), 1, gpu_get_vram_bytes(), f) == gpu_get_vram_bytes();
        if (f && std::fclose(f) != 0) code = 3;
        if (!ok) {
            std::fprintf(stderr, "guest_run: cannot write the VRAM to '%s'\n", s_vram_out);
            code = 3;
        }
    }
    std::fflush(stdout);
    return code;
}

void on_vblank() {
    ++s_frame_count;
    if (s_widescreen) refresh_widescreen_projection();
    if (host_capture_vblank_step()) std::exit(finish(host_capture_finish()));
}

// Selects the renderer and makes its context on a hidden window; software when either is missing.
void choose_renderer(int kind) {
    gr_set_backend(kind);
    gpu_init();
    if (kind == GR_BACKEND_SOFTWARE || gr_backend() != kind) return;
    const bool gl = kind == GR_BACKEND_OPENGL;
    const bool window = gl ? s_context_window.open_with(SDL_WINDOW_OPENGL, configure_core_gl_context_attributes)
                           : s_context_window.open_with(SDL_WINDOW_VULKAN);
    const int ready = window && (gl ? gl_renderer_init_context(s_context_window.window)
                                    : vk_renderer_init_context(s_context_window.window));
    if (ready) return;
    std::fprintf(stderr, "guest_run: no %s context (%s); drawing in software\n", gl ? "OpenGL" : "Vulkan",
                 window ? "the renderer refused it" : s_context_window.error.c_str());
    gr_set_backend(GR_BACKEND_SOFTWARE);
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
    int renderer = GR_BACKEND_SOFTWARE;
    const char* game = nullptr;
    int aspect_num = 4, aspect_den = 3;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--arg") && i + 1 < argc) {
            arg = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (!std::strcmp(argv[i], "--renderer") && i + 1 < argc) {
            const char* name = argv[++i];
            renderer = !std::strcmp(name, "opengl") ? GR_BACKEND_OPENGL
                       : !std::strcmp(name, "vulkan") ? GR_BACKEND_VULKAN
                       : !std::strcmp(name, "software") ? GR_BACKEND_SOFTWARE
                                                        : -1;
            if (renderer < 0) {
                std::fprintf(stderr, "guest_run: unknown renderer '%s' (software, opengl or vulkan)\n", name);
                return 1;
            }
        } else if (!std::strcmp(argv[i], "--vram-out") && i + 1 < argc) {
            s_vram_out = argv[++i];
        } else if (!std::strcmp(argv[i], "--game") && i + 1 < argc) {
            game = argv[++i];
        } else if (!std::strcmp(argv[i], "--aspect") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d:%d", &aspect_num, &aspect_den) != 2 || aspect_num <= 0 || aspect_den <= 0) {
                std::fprintf(stderr, "guest_run: --aspect takes W:H, such as 16:9\n");
                return 1;
            }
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
    if (psx_capture_requested()) {
        choose_renderer(renderer);
    } else {
        // The game window makes the renderer's context itself (and falls back to software, saying
        // so, when it cannot).
        gr_set_backend(renderer);
        gpu_init();
    }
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
        req.renderer = renderer;
        GameWindowFailure failure;
        g_headless = 0;
        if (!game_window_open(req, &failure)) {
            std::fprintf(stderr, "guest_run: no window (%s: %s); running without one\n", failure.call.c_str(),
                         failure.error.c_str());
            g_headless = 1;
        }
        present_session_reset();
        frame_gate_reset();
        // The render thread as a session would have it, from the environment alone.
        SessionSetup setup;
        apply_render_thread_overrides(setup);
        host_render_thread_configure(setup.render_thread, setup.present_thread, setup.render_thread_frames,
                                     setup.present_thread_slots);
        gpu_set_vblank_callback(sdl_vblank_present);
    }

    if (game) {
        if (!guest_test::apply_game_widescreen(game, aspect_num, aspect_den)) return 1;
        s_widescreen = true;
    }
    if (!psx_capture_load_state_path()) {
        psx_capture_begin();
        if (psx_capture_failed()) return finish(2);
    }
    const uint32_t v0 = m.run(entry, arg);
    std::printf("guest_run: returned 0x%08X\n", v0);
    if (!psx_capture_requested()) {
        shutdown_runtime();
        return finish(0);
    }
    return finish(host_capture_finish());
}
