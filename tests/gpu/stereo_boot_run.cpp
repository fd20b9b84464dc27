// stereo_boot_run BIOS DISC TITLE [--stereo] — boots a disc through the built-in BIOS on the real
// devices, in a window titled TITLE whose frames the OpenGL renderer draws and the runtime's own
// frame callback presents, and plays the mod of the disc's program
// (tests/guest/programs/render_pass_stereo.S): with --stereo, at each frame's mod_frame it asks for a
// stereo pair of the program's drawing span, the right eye drawn with a0 = 1, and presents pairs
// side by side. When the program reaches done, after 60 frames, the run prints
//   stereo_boot_run: frames=N ram=HEX vram=HEX pairs=N failed=N shed=N last_failure=TEXT
// and goes on presenting the last picture until it is ended (at most 100 seconds), so that the
// window can be read. Exit code 1 when the boot or the window fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gl/render_pass.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/game_window.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/machine_image_host.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/session.h"
#include "tests/bios/boot_machine.h"

namespace {

// The program's fixed offsets, from its load address.
constexpr uint32_t kProgram = 0x00010000;
constexpr uint32_t kDraw = kProgram + 0x100, kDrawEnd = kProgram + 0x180;
constexpr uint32_t kModFrame = kProgram + 0x190, kDone = kProgram + 0x1A0;

bool s_stereo = false;
int s_frames = 0;

int draw_eye(CPUState* ctx, void*, uint32_t eye) {
    ctx->gpr[4] = eye;
    return psx_mod_run_guest_span(ctx, 0x80000000 | kDraw, 0x80000000 | kDrawEnd);
}

uint64_t fnv(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// The report, then the last picture presented again and again until the run is ended; the process
// ends here, inside the program's call of done, as a window close ends it from the frame callback.
[[noreturn]] void report_and_hold() {
    gl_renderer_sync_cpu();
    StereoStats st{};
    render_stereo_get_stats(&st);
    std::printf("stereo_boot_run: frames=%d ram=%016llx vram=%016llx pairs=%llu failed=%llu shed=%llu "
                "last_failure=%s\n",
                s_frames, (unsigned long long)fnv(memory_get_ram_ptr(), memory_get_ram_bytes()),
                (unsigned long long)fnv(reinterpret_cast<const uint8_t*>(gpu_get_vram()), gpu_get_vram_bytes()),
                (unsigned long long)st.pairs, (unsigned long long)st.failed, (unsigned long long)st.shed,
                st.last_failure ? st.last_failure : "none");
    std::fflush(stdout);
    // Guest time stands still from here, so the last pair stays fresh: each present shows it again
    // (also after the window was covered).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (std::chrono::steady_clock::now() < end) {
        sdl_vblank_present();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::exit(0);
}

// The mod's function hook: the frame's pair at mod_frame, the end of the run at done.
int mod_hook(CPUState* ctx, uint32_t phys) {
    if (phys == kModFrame) {
        ++s_frames;
        if (s_stereo) {
            const RenderPassRequest request{16, 1, 0, 0, 320, 240};
            psx_mod_render_stereo(ctx, &request, draw_eye, nullptr);
        }
        return 0;  // the program's own mod_frame runs on
    }
    if (phys == kDone) report_and_hold();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: stereo_boot_run BIOS DISC TITLE [--stereo]\n");
        return 1;
    }
    s_stereo = argc > 4 && !std::strcmp(argv[4], "--stereo");
    psx_cycles_set_devices(nullptr);
    psx_video_timing_set_pal(0);
    psx_cycles_reset_for_boot();
    bios_test::bring_up_boot_machine(argv[1], argv[2], GR_BACKEND_OPENGL);
    GameWindowRequest req;
    req.title = argv[3];
    req.argv0 = argv[0];
    req.renderer = GR_BACKEND_OPENGL;
    req.audio = false;
    GameWindowFailure failure;
    g_headless = 0;
    if (!game_window_open(req, &failure) || !(game_window_presenter() & GPU_CAP_WINDOW_OPENGL)) {
        std::fprintf(stderr, "stereo_boot_run: no OpenGL window (%s: %s)\n", failure.call.c_str(),
                     failure.error.c_str());
        return 1;
    }
    present_session_reset();
    frame_gate_reset();
    gpu_set_vblank_callback(sdl_vblank_present);
    render_pass_reset_session();
    machine_image_host_install();  // as a session does: a pass saves the machine through it
    if (s_stereo && !psx_mod_set_stereo_presentation(1)) {
        std::fprintf(stderr, "stereo_boot_run: stereo presentation refused\n");
        return 1;
    }

    static CPUState cpu;
    bios_test::reset_boot_cpu(cpu);
    g_psx_func_override_hook = mod_hook;
    psx_dispatch_impl(&cpu, 0xBFC00000, 0);  // ends the process at done
    std::fprintf(stderr, "stereo_boot_run: the program did not reach its end (%d frames)\n", s_frames);
    return 1;
}
