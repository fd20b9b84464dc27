// capture_guest — runs one of our guest programs interpreted and writes the overlay capture of
// what ran, with the runtime's own capture store, for vessik-game to compile at build time.
//
//   capture_guest PROGRAM.bin ARG OUT.json [GAME.toml MARGIN]
//
// With a game.toml the program runs under its site tables at the widening margin given, so that the
// capture holds the code the widened run takes.
// Exit status 0 when the snapshot is written, 1 otherwise (the reason on standard error).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "runtime/config/config_loader.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/host/game_sites_push.h"

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_preserve.h"
#include "tests/guest/guest_machine.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: capture_guest PROGRAM.bin ARG OUT.json [GAME.toml MARGIN]\n");
        return 1;
    }
    if (argc == 6) {
        try {
            VessikV4::push_game_site_tables(VessikV4::load_game_config(argv[4]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "capture_guest: %s\n", e.what());
            return 1;
        }
        gpu_ws_set_margin_override(std::atoi(argv[5]));
    }
    // The runtime's dispatcher as the active backend, as in a real run: the exception vector's
    // handler runs through it.
    static PsxBiosImage image = psx_bios_image;
    static const PsxBiosBackend backend{&image, VesBIOS_psx_dispatch, VesBIOS_psx_dispatch_call, nullptr, 0, 0, nullptr, 0, 0};
    if (psx_bios_activate(&backend) != 1) {
        std::fprintf(stderr, "capture_guest: the dispatcher backend is refused\n");
        return 1;
    }
    guest_test::GuestMachine machine;
    if (!machine.load_file(argv[1])) {
        std::fprintf(stderr, "capture_guest: cannot load %s\n", argv[1]);
        return 1;
    }
    machine.run(guest_test::kGuestLoadAddress, uint32_t(std::strtoul(argv[2], nullptr, 0)));
    if (!overlay_capture_set_path(argv[3])) {
        std::fprintf(stderr, "capture_guest: the capture path %s is refused\n", argv[3]);
        return 1;
    }
    uint32_t pages[kDirtyRamPageBitmapWords];
    const uint32_t wc = dirty_ram_get_bitmap_word_count();
    capture_executed_pages(pages, wc, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
    const uint64_t sig = write_and_commit_snapshot(wc, pages, g_dirty_ram_dispatch_pc_bitmap,
                                                   g_dirty_ram_dispatch_seg_bitmap, g_dirty_ram_exec_pc_bitmap,
                                                   memory_get_ram_ptr(), "shutdown-or-manual", capture_next_sequence());
    preserve_writer_stop();
    if (sig == 0) {
        char why[256];
        overlay_capture_last_failure(why, sizeof why);
        std::fprintf(stderr, "capture_guest: %s\n", why);
        return 1;
    }
    return 0;
}
