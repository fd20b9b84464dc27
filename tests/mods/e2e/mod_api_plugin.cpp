// The test plugin "test.mod-api", built into a copy of the program as every plugin is, reaching the
// program only through the flat mod interface. It registers from its static constructor and prints
// one line for each thing it asked the program, for the test to check:
// - at activation: its option, whether its feature is active and selected, a mod command run back;
// - at activation, the shared mod library's package runtime driven through its flat functions: an
//   archive installed, its features listed, a commit, and an activation function of its own that
//   reads an option and registers a frame callback;
// - at each VBlank where it changes, the word of guest RAM at the program's load address, and a
//   word written to and read back from mod memory.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/mod/hvmod_packages.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_registry.h"

namespace {

constexpr char kId[] = "test.mod-api";

uint32_t s_scratch, s_last_word, s_vblanks;
hvmod_context* s_package_ctx;
char s_package_option[64] = "<none>";
int s_frame_registered = -1, s_package_get = -1;

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int stats(const char* args, char* reply, uint32_t capacity) {
    std::snprintf(reply, capacity, "vblanks=%u args=%s", unsigned(s_vblanks), args);
    return 7;
}

void on_package_frame() {}

void on_package_activation() {
    internal_mod_option("label", s_package_option, sizeof s_package_option);
    char again[64] = "";
    s_package_get = hvmod_option_get(s_package_ctx, "label", again, sizeof again);
    s_frame_registered = internal_mod_register_frame_callback(on_package_frame);
}

void drive_package_runtime() {
    s_package_ctx = hvmod_create();
    int ok = hvmod_register_plugin(s_package_ctx, "api.package", nullptr, on_package_activation);
    ok = ok && hvmod_initialize(s_package_ctx, env("MOD_API_PACKAGE_ROOT"), "game", env("MOD_API_PACKAGE_ROM_SHA"));
    ok = ok && hvmod_install(s_package_ctx, env("MOD_API_PACKAGE_ARCHIVE"));
    const uint64_t features = hvmod_feature_count(s_package_ctx);
    hvmod_feature_info first{};
    const int listed = hvmod_feature_at(s_package_ctx, 0, &first);
    ok = ok && hvmod_commit(s_package_ctx, env("MOD_API_PACKAGE_ROM"));
    ok = ok && hvmod_activate(s_package_ctx);
    std::printf("api plugin: package runtime ok=%d features=%" PRIu64 " first=%s/%s enabled=%d option=%s get=%d "
                "frame=%d error=%s\n",
                ok, features, listed ? first.package_id : "-", listed ? first.feature_id : "-",
                listed ? int(first.enabled) : -1, s_package_option, s_package_get, s_frame_registered,
                hvmod_error(s_package_ctx));
    hvmod_destroy(s_package_ctx);
    s_package_ctx = nullptr;
}

void on_activation() {
    char option[64] = "unchanged";
    psx_mod_current_option_value("word", option, sizeof option);
    const int registered = psx_mod_register_command("api_plugin_stats", stats);
    char reply[64] = "";
    const int ran = psx_mod_run_command("api_plugin_stats", "x", reply, sizeof reply);
    std::printf("api plugin: activation option=%s active=%d selected=%d other=%d command=%d,%d,%s\n", option,
                psx_mod_feature_active("test-mod-api", "f"), psx_mod_feature_selected("test-mod-api", "f"),
                psx_mod_feature_active("test-mod-api", "g"), registered, ran, reply);
    s_scratch = psx_mod_alloc_guest_memory(16, 16);
    drive_package_runtime();
    std::fflush(stdout);
}

void on_vblank() {
    ++s_vblanks;
    const uint32_t word = psx_mod_read_word(0x80010000u);
    if (word == s_last_word) return;
    s_last_word = word;
    psx_mod_write_word(s_scratch, ~word);
    std::printf("api plugin: program word %08x scratch %08x\n", unsigned(word), unsigned(~psx_mod_read_word(s_scratch)));
    std::fflush(stdout);
}

const bool registered = [] {
    return psx_mod_register_activation_plugin(kId, on_activation) && psx_mod_register_vblank_plugin(kId, on_vblank);
}();

} // namespace
