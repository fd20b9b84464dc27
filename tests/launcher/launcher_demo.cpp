// launcher_demo — hosts the launcher as the game does, with a fixture disc and no host services,
// for the end-to-end checks: `launcher_demo FOLDER [--close]` writes the disc into FOLDER, runs the
// launcher (LNG_SCRIPT drives it) and prints "result=R out=PATH ini=yes|no"; the exit status is R.
// --close pushes a window close on the first frame. --latch-job FILE offers the first-run setup
// with a disc-preparation job that runs while FILE exists and then fails with "The latch was
// released." (so the wizard comes back showing it).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/model/launcher_media.h"
#include "launcher/shell/launcher_entry.h"
#include "launcher/ui/launcher_backend.h"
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
        host.info.generate_available = 1;
        host.info.prepare_disc = latched_prepare;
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
