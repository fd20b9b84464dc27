// launcher_demo — hosts the launcher as the game does, with a fixture disc and no host services,
// for the end-to-end checks: `launcher_demo FOLDER [--close]` writes the disc into FOLDER, runs the
// launcher (LNG_SCRIPT drives it) and prints "result=R out=PATH ini=yes|no"; the exit status is R.
// --close pushes a window close on the first frame. --latch-job FILE offers the first-run setup
// with a disc-preparation job that runs while FILE exists and then fails with "The latch was
// released." (so the wizard comes back showing it). --mods-progress offers a mod provider that
// prepares on the launcher's worker: the first preparation reports moving progress until it is
// cancelled, the next one finishes; each change of the notice or view is printed.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_run.h"
#include "launcher_model_fixture.h"

namespace {

void push_close(void*, LauncherModel*, LauncherPlatform*, int kind) {
    static bool pushed = false;
    if (kind != 0 || pushed) return;
    pushed = true;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

std::string s_latch;

int latched_prepare(const char*, char*, int, char* error, int error_size) {
    // Bounded: a test that never removes the latch still ends.
    for (int i = 0; i < 12000 && std::filesystem::exists(s_latch); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::snprintf(error, size_t(error_size), "%s", "The latch was released.");
    return 0;
}

// A provider that prepares before launch, with progress.
struct ProgressMods {
    HolvanLauncherCModProvider p{};
    std::atomic<int> attempts{0};
    std::atomic<bool> prepared{false};
};
ProgressMods s_mods;

int mods_prepare(void*, const char* media, HolvanModCommitReportFn report, void* ctx) {
    const int attempt = ++s_mods.attempts;
    std::printf("[mods] preparing %s (attempt %d)\n", media, attempt);
    std::fflush(stdout);
    // The first run goes on (bounded) until the player cancels; the next finishes in 20 steps.
    const int steps = attempt == 1 ? 3000 : 20;
    for (int i = 0; i < steps; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "Step %d", i + 1);
        if (!report(ctx, float(i % 100) / 100.0f, text)) {
            std::printf("[mods] cancelled at step %d\n", i + 1);
            std::fflush(stdout);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (attempt == 1) return 0;
    s_mods.prepared = true;
    return 1;
}

void print_mods_state(void*, LauncherModel* m, LauncherPlatform*, int kind) {
    static std::string notice;
    static int view = -1;
    if (kind != 1 || !m) return;
    if (notice != m->launch_message) {
        notice = m->launch_message;
        std::printf("[notice] %s\n", notice.c_str());
    }
    if (view != m->view) {
        view = m->view;
        std::printf("[view] %d\n", view);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: launcher_demo FOLDER [--close]\n");
        return 64;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::string disc = (dir / "fixture.bin").string(), config = (dir / "config.ini").string(),
                      keybinds = (dir / "keybinds.ini").string();
    std::ofstream(disc, std::ios::binary) << std::string(2352 * 16, '\0');
    std::filesystem::remove(dir / "launcher-window.ini");
    if (argc > 2 && std::strcmp(argv[2], "--close") == 0) holvan_launcher_set_host_frame_hook(push_close, nullptr);

    PsxHost host;
    host.info.config_path = config.c_str();
    host.info.keybinds_path = keybinds.c_str();  // the binding files stay in the run's folder
    if (argc > 3 && std::strcmp(argv[2], "--latch-job") == 0) {
        s_latch = argv[3];
        // Starting the job writes the setup sidecars; they go to the run's folder, not beside
        // this program.
        lm_set_program_folder(dir.string().c_str());
        host.info.setup_offered = 1;
        host.info.force_setup = 1;
        host.info.generate_available = host.info.generate_required = 1;
        host.info.prepare_disc = latched_prepare;
    }
    if (argc > 2 && std::strcmp(argv[2], "--mods-progress") == 0) {
        s_mods.p.commit = [](void*, const char*) { return s_mods.prepared ? 1 : 0; };
        s_mods.p.error = [](void*) { return "The mods are not prepared."; };
        s_mods.p.preparation_state = [](void*, const char*) { return s_mods.prepared ? 1 : 0; };
        s_mods.p.prepare_with_progress = mods_prepare;
        host.info.mod_provider = &s_mods.p;
        holvan_launcher_set_host_frame_hook(print_mods_state, nullptr);
    }
    holvan_launcher_set_preserve_sdl(1);
    char out[1024] = {};
    const int r = holvan_launcher_run_window("Whirlkart", &host.settings, &host.info, LAUNCHER_ASSETS_ROOT,
                                             disc.c_str(), out, sizeof out);
    const bool ini = std::filesystem::exists(dir / "launcher-window.ini");
    std::printf("result=%d out=%s ini=%s\n", r, out, ini ? "yes" : "no");
    SDL_Quit();
    return r;
}
