// libFuzzer target: any text as settings.toml, with a saved mod selection (mods/state.toml) and a
// game.toml beside it, through start-up's order: the legacy migration, the reader, then the writer
// and the reader again. The input's first two NUL bytes separate the three files. Nothing may crash,
// hang or leak; what the writer writes must read back without a syntax error, and a second round of
// writing and reading must change nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/config_fuzz/fuzz_files.h"
#include "runtime/config/legacy_player_settings.h"
#include "runtime/config/user_settings.h"
#include "runtime/mods/mod_package_manager.h"

namespace {

// The record as start-up reads it, or none when the file is refused whole.
bool load(const std::filesystem::path& p, VessikV4::UserSettings& out) {
    try {
        out = VessikV4::load_user_settings(p);
    } catch (const std::exception&) {  // a table name holding another type: refused by design
        return false;
    }
    return !out.parse_failed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz_files::pieces(data, size, 3);
    const std::filesystem::path settings = fuzz_files::write("settings.toml", parts[0]);
    std::error_code ec;
    std::filesystem::remove_all(fuzz_files::folder() / "mods", ec);
    if (!parts[1].empty()) fuzz_files::write("mods/state.toml", parts[1]);
    const std::filesystem::path game = parts[2].empty() ? std::filesystem::path() : fuzz_files::write("game.toml", parts[2]);

    std::string error;
    VessikV4::set_legacy_mod_state_reader(VessikV4::mod_read_saved_selections);
    VessikV4::preserve_legacy_player_settings(settings, &error, game);
    VessikV4::UserSettings first;
    if (!load(settings, first)) return 0;

    const std::filesystem::path again = fuzz_files::folder() / "again.toml";
    if (!VessikV4::save_user_settings(again, first)) std::abort();
    VessikV4::UserSettings second, third;
    if (!load(again, second)) std::abort();  // the writer wrote something it cannot read
    if (!VessikV4::save_user_settings(again, second) || !load(again, third)) std::abort();
    const std::string text2 = fuzz_files::read(again);
    if (!VessikV4::save_user_settings(again, third)) std::abort();
    if (fuzz_files::read(again) != text2) std::abort();  // writing what was read must settle
    return 0;
}
