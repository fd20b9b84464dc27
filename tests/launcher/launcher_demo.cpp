// launcher_demo — hosts the launcher as the game does, with a fixture disc and no host services,
// for the end-to-end checks: `launcher_demo FOLDER [--close]` writes the disc into FOLDER, runs the
// launcher (LNG_SCRIPT drives it) and prints "result=R out=PATH ini=yes|no"; the exit status is R.
// --close pushes a window close on the first frame.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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
    holvan_launcher_set_preserve_sdl(1);
    char out[1024] = {};
    const int r = holvan_launcher_run_window("Whirlkart", &host.settings, &host.info, LAUNCHER_ASSETS_ROOT,
                                             disc.c_str(), out, sizeof out);
    const bool ini = std::filesystem::exists(dir / "launcher-window.ini");
    std::printf("result=%d out=%s ini=%s\n", r, out, ini ? "yes" : "no");
    SDL_Quit();
    return r;
}
