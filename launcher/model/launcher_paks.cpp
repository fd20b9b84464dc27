// launcher_paks.cpp — the controller pak operations of launcher_paks.h.
#include "launcher/model/launcher_paks.h"

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "runtime/platform/file.h"

// Keeps each controller port's pak choice and its Transfer Pak ROM and save paths, and works out
// whether a port holds back the start. The choice lives in the host's array when one is
// registered, otherwise in the settings' override. Setting a path first asks the host's inspect
// callback whether it refuses the file, then stores the path and rebuilds the port's cached report
// and readable flags. The blocking check reads only those cached results, so they must be
// refreshed after files change on disk.
const char* const kPakKinds[3] = {"None", "Transfer Pak", "Rumble Pak"};

namespace {

// Borrowed, not copied: reads and writes go straight to the host's memory, so the array must stay
// alive while it is registered.
int32_t* s_pak_choices = nullptr;  // the host's choice array, 4 entries
int32_t s_pak_options = 1;

// Guards the port indexing below. A null model fails here, and the upper bound moves with the
// visible player count.
bool port_ok(const LauncherModel* m, int port) { return m && port >= 0 && port < launcher_model_pak_ports(m); }

void refresh_port(LauncherModel* m, int port) {
    m->tpak_rom_readable[port] = uint8_t(launcher_model_tpak_file_readable(m->settings.tpak_rom[port]));
    m->tpak_save_readable[port] = uint8_t(launcher_model_tpak_file_readable(m->settings.tpak_save[port]));
}

// Clears the old report first, so an empty ROM path or a failed inspection leaves the port marked
// as having no valid report.
void inspect_port(LauncherModel* m, int port) {
    std::memset(&m->tpak_info[port], 0, sizeof m->tpak_info[port]);
    m->tpak_info_valid[port] = 0;
    if (m->tpak_supported) refresh_port(m, port);
    const char* rom = m->settings.tpak_rom[port];
    const char* save = m->settings.tpak_save[port];
    if (!m->tpak_inspect || !*rom) return;
    HolvanLauncherCTransferPakInfo report{};
    if (!m->tpak_inspect(rom, *save ? save : nullptr, &report)) return;
    // The host fills these buffers, so each is terminated here before anything reads it as a
    // string.
    report.title[sizeof report.title - 1] = '\0';
    report.detail[sizeof report.detail - 1] = '\0';
    report.id[sizeof report.id - 1] = '\0';
    report.message[sizeof report.message - 1] = '\0';
    m->tpak_info[port] = report;
    m->tpak_info_valid[port] = 1;
}

// Whether the host refuses the pair; the reason goes to the port's refusal text.
bool refused(LauncherModel* m, int port, const char* rom, const char* save) {
    m->tpak_refusal[port][0] = '\0';
    if (!m->tpak_inspect || launcher_text_empty(rom)) return false;
    HolvanLauncherCTransferPakInfo report{};
    if (!m->tpak_inspect(rom, save, &report)) return false;
    // A refused save counts only when a save was passed in; with a ROM alone, save_refused is
    // ignored.
    if (!report.rom_refused && !(!launcher_text_empty(save) && report.save_refused)) return false;
    report.message[sizeof report.message - 1] = '\0';
    launcher_text_copy(m->tpak_refusal[port], report.message[0] ? report.message : "This file cannot be used here.");
    return true;
}

}  // namespace

extern "C" void holvan_launcher_set_n64_pak_options(int32_t options, int32_t* choices) {
    s_pak_choices = choices;
    // Without an array the option count falls back to 1, whatever the host passed.
    s_pak_options = choices ? options : 1;
}

int32_t launcher_model_n64_pak_options(const LauncherModel*) { return s_pak_options; }

int launcher_model_pak_ports(const LauncherModel* m) {
    if (!m) return 0;
    int n = launcher_model_visible_player_count(m);
    if (!m->profile || !m->profile->paks) {
        // Without profile paks, pak_count is a cap: 4 visible players and a pak_count of 2 give 2
        // ports. With them, it is only an on/off switch, and a registered array replaces it with
        // the option count.
        n = std::min(n, int(m->pak_count));
    } else if (s_pak_choices ? s_pak_options == 0 : m->pak_count <= 0) {
        return 0;
    }
    // The host's choice array has 4 entries, so this bound also keeps port indexes inside it.
    return std::clamp(n, 0, 4);
}

int launcher_model_tpak_enabled(const LauncherModel* m, int port) {
    if (!port_ok(m, port)) return 0;
    if (s_pak_choices) return s_pak_choices[port] == LAUNCHER_PAK_TRANSFER;
    // The override has three states: positive is on, negative is off, and 0 follows the ROM path,
    // on when one is set.
    const int32_t o = m->settings.pak_override[port];
    return o > 0 || (o == 0 && m->settings.tpak_rom[port][0]);
}

int launcher_model_n64_pak_kind(const LauncherModel* m, int port) {
    if (!port_ok(m, port)) return 0;
    if (s_pak_choices) return s_pak_choices[port];
    return launcher_model_tpak_enabled(m, port) ? LAUNCHER_PAK_TRANSFER : LAUNCHER_PAK_NONE;
}

void launcher_model_set_n64_pak_kind(LauncherModel* m, int port, int kind) {
    if (!port_ok(m, port)) return;
    bool now_transfer = false;
    if (s_pak_choices) {
        if (s_pak_choices[port] == kind) return;
        s_pak_choices[port] = kind;
        now_transfer = kind == LAUNCHER_PAK_TRANSFER;
    } else {
        int32_t& o = m->settings.pak_override[port];
        const bool on = o > 0 || (o == 0 && m->settings.tpak_rom[port][0]);
        // An explicit override that already agrees is left alone; the next line does the same for
        // 0, so choosing what the path already implies keeps the port following it.
        if (o != 0 && (o > 0) == (kind != 0)) return;
        if (o == 0 && on == (kind != 0)) return;
        o = kind != 0 ? 1 : -1;
        now_transfer = kind == LAUNCHER_PAK_TRANSFER;
    }
    if (now_transfer && m->tpak_supported) refresh_port(m, port);
}

void launcher_model_toggle_tpak(LauncherModel* m, int port) {
    if (!port_ok(m, port)) return;
    m->settings.pak_override[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
    if (!port_ok(m, port)) return;
    const char* rom = path ? path : "";
    // A refusal returns before anything is stored, so the previous ROM and save stay in place. The
    // save is passed as null because only the ROM is being judged.
    if (*rom && refused(m, port, rom, nullptr)) return;
    char* current = m->settings.tpak_rom[port];
    // The save belonged to the previous ROM, so a different path drops it. This compares against
    // the old path and must run before the copy below.
    if (m->tpak_supported && *current && std::strcmp(current, rom) != 0) m->settings.tpak_save[port][0] = '\0';
    launcher_text_copy(current, sizeof m->settings.tpak_rom[port], rom);
    if (*rom) m->settings.pak_override[port] = 1;
    inspect_port(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
    if (!port_ok(m, port)) return;
    if (!launcher_text_empty(path)) {
        if (refused(m, port, m->settings.tpak_rom[port], path)) return;
        launcher_text_copy(m->settings.tpak_save[port], path);
    } else {
        m->tpak_refusal[port][0] = '\0';
        m->settings.tpak_save[port][0] = '\0';
    }
    inspect_port(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
    if (!port_ok(m, port)) return;
    m->tpak_refusal[port][0] = '\0';
    m->settings.tpak_rom[port][0] = '\0';
    m->settings.tpak_save[port][0] = '\0';
    // Back to 0 rather than -1, so the port is off only because its path is empty.
    m->settings.pak_override[port] = 0;
    inspect_port(m, port);
}

void launcher_model_inspect_paks(LauncherModel* m) {
    const int ports = launcher_model_pak_ports(m);
    for (int p = 0; p < ports; ++p) inspect_port(m, p);
}

void launcher_model_refresh_tpak_files(LauncherModel* m) {
    if (!m || !m->tpak_supported || m->game_running) return;
    const int ports = launcher_model_pak_ports(m);
    for (int p = 0; p < ports; ++p)
        if (launcher_model_tpak_enabled(m, p)) refresh_port(m, p);
}

int launcher_model_tpak_file_readable(const char* path) {
    if (launcher_text_empty(path)) return 0;
    const int fd = platform_file_open_read(path);
    if (fd < 0) return 0;
    char byte;
    // Opening is not enough: one byte must be read, so an empty file counts as unreadable.
    const bool ok = platform_file_read(fd, &byte, 1) == 1;
    platform_file_close(fd);
    return ok;
}

int launcher_model_tpak_blocking_port(const LauncherModel* m) {
    if (!m || !m->tpak_supported || m->game_running) return -1;
    const int ports = launcher_model_pak_ports(m);
    for (int p = 0; p < ports; ++p) {
        if (!launcher_model_tpak_enabled(m, p)) continue;
        // With a cartridge library, an enabled port with no ROM chosen does not block.
        if (m->cartridge_library && !m->settings.tpak_rom[p][0]) continue;
        const HolvanLauncherCTransferPakInfo& r = m->tpak_info[p];
        if (!m->tpak_rom_readable[p] || !m->tpak_save_readable[p] ||
            (m->tpak_info_valid[p] && (r.rom_refused || r.save_refused)))
            return p;
    }
    return -1;
}
