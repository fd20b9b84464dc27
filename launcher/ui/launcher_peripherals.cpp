// launcher_peripherals.cpp — the peripherals box and the Transfer Pak body of launcher_peripherals.h.
#include "launcher/ui/launcher_peripherals.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"

// The order matters: cartridge_picture indexes g_cart with a number clamped to 0..4 and falls back
// to 0, so the empty cartridge must stay first, and a sixth picture needs that clamp changed too.
const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};
LauncherTexture g_cart[5];

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The row's current option, 0 when out of range.
int current_option(const HolvanLauncherCPeripheral& r) {
    // The fallback is itself an index into the options, so the row must have at least one;
    // draw_peripherals skips rows without options before calling this.
    return r.config.option >= 0 && r.config.option < r.option_count ? r.config.option : 0;
}

bool needs_image(const HolvanLauncherCPeripheral& r, int option) { return r.options[option].needs_image != 0; }

void muted_fit(const LauncherTheme& th, const char* text, float width) {
    char shown[160];
    elide_left(text, width, shown, sizeof shown);
    // The text goes through "%s" because file names may hold percent signs, which would otherwise
    // be read as a format.
    ImGui::TextColored(hvui_vec4(th.text_muted), "%s", shown);
}

// A button noted for scripts under `note` (the label when null).
bool button_noted(const char* label, const ImVec2& size, const char* note = nullptr) {
    // The separate note keeps items apart for scripts: the pak body has two Browse and two Clear
    // buttons, and their labels change with the language.
    const bool clicked = ImGui::Button(label, size);
    launcher_debug_note_item(note ? note : label);
    return clicked;
}

}  // namespace

// Changes nothing by itself: the row is attached only when the pick reports a path, and a null
// path leaves it as it was. The picker opens at the image already in `config`.
void request_peripheral_image(LauncherModel* m, int row, const HolvanLauncherCPeripheralConfig& config) {
    PickRequest request;
    request.kind = 0;
    request.title = "Mount storage image";
    request.filters = {"*.img", "*.raw", "*.bin", "*.sd"};
    request.filter_name = "Raw storage image (.img, .raw, .bin, .sd)";
    request.start_path = std::string(config.image, launcher_text_len(config.image, sizeof config.image));
    // `config` is captured by value because callers pass a local copy that may be gone when the
    // pick ends. The lambda is mutable since it writes the chosen path into that copy. The model
    // is held as a plain pointer and must outlive the pick.
    request.on_done = [m, row, chosen = config](const char* path) mutable {
        // The row is tested again here, when the answer arrives, because the device list may have
        // changed since the request.
        if (!path || !m || !m->peripheral_rows || row < 0 || row >= m->peripheral_count) return;
        // A path exactly as long as the buffer is refused too, as it leaves no room for the ending
        // null. The refusal goes into the row's error text, which draw_peripherals shows under the
        // row.
        if (std::strlen(path) >= sizeof chosen.image) {
            launcher_text_copy(m->peripheral_rows[row].error, "The image path is too long.");
            return;
        }
        launcher_text_copy(chosen.image, path);
        launcher_model_set_peripheral(m, row, &chosen);
    };
    ui_pick(m, std::move(request));
}

void draw_peripherals(LauncherModel* m, const LauncherTheme& th) {
    if (!m || !m->peripheral_rows || !m->peripheral_attach || m->peripheral_count <= 0) return;
    ImGui::Dummy(ImVec2(0, th.space_lg));
    // The container is ended on this early path as well, so begin and end stay paired.
    if (!begin_container("peripherals", ImVec2(0, 0), true, 0)) {
        end_container_bordered(th);
        return;
    }
    ImGui::TextColored(hvui_vec4(th.accent), "%s", "Peripherals");
    for (int i = 0; i < m->peripheral_count; ++i) {
        HolvanLauncherCPeripheral& r = m->peripheral_rows[i];
        if (!r.options || r.option_count <= 0) continue;
        // Every row uses the same widget labels, so the row index keeps their ImGui ids apart.
        ImGui::PushID(i);
        ImGui::Separator();
        ImGui::TextUnformatted(r.label ? r.label : "Device");
        const int current = current_option(r);
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        if (ImGui::BeginCombo("##kind", r.options[current].label ? r.options[current].label : "")) {
            for (int j = 0; j < r.option_count; ++j) {
                if (!ImGui::Selectable(r.options[j].label ? r.options[j].label : "", j == current)) continue;
                // Edits are made on a copy and handed to the model, so this code never changes the
                // row's own config directly.
                HolvanLauncherCPeripheralConfig copy = r.config;
                copy.option = j;
                // Three cases: an option without an image drops the old path and attaches at once;
                // one that needs an image reuses a path already set; with no path the picker opens
                // first. In that last case the row keeps its old option until a file is chosen.
                if (!needs_image(r, j)) {
                    copy.image[0] = '\0';
                    launcher_model_set_peripheral(m, i, &copy);
                } else if (launcher_text_len(copy.image, sizeof copy.image) > 0) {
                    launcher_model_set_peripheral(m, i, &copy);
                } else {
                    // A first mount starts read-only; the checkbox below can lift that once the
                    // image is attached.
                    copy.read_only = 1;
                    request_peripheral_image(m, i, copy);
                }
            }
            ImGui::EndCombo();
        }
        // `current` was taken before the combo, so this block follows the option the row had when
        // its drawing began, not one picked this frame.
        if (needs_image(r, current)) {
            char image[sizeof r.config.image];
            launcher_text_copy(image, r.config.image);
            ImGui::TextWrapped("%s", hvui_file_name(image));
            bool read_only = r.config.read_only != 0;
            if (ImGui::Checkbox("Read only", &read_only)) {
                HolvanLauncherCPeripheralConfig copy = r.config;
                copy.read_only = read_only ? 1 : 0;
                launcher_model_set_peripheral(m, i, &copy);
            }
            // Passing the row's present config keeps its option and read-only state; only the
            // image path is replaced.
            if (button_noted("Change image...", ImVec2(0, 0))) request_peripheral_image(m, i, r.config);
            ImGui::SameLine();
            if (button_noted("Eject", ImVec2(0, 0))) {
                HolvanLauncherCPeripheralConfig copy = r.config;
                // Eject goes back to option 0, the same one current_option falls back to, and
                // clears the path so that a later choice asks for a file again.
                copy.option = 0;
                copy.image[0] = '\0';
                launcher_model_set_peripheral(m, i, &copy);
            }
        }
        // A wrap position of 0 wraps at the right edge of the window.
        ImGui::PushTextWrapPos(0);
        // Both texts are ended in place before "%s" reads them, so a completely filled buffer
        // loses its last byte instead of being read past its end.
        r.note[sizeof r.note - 1] = '\0';
        r.error[sizeof r.error - 1] = '\0';
        if (r.note[0]) ImGui::TextColored(hvui_vec4(th.text_muted), "%s", r.note);
        if (r.error[0]) ImGui::TextColored(hvui_vec4(th.warn), "%s", r.error);
        ImGui::PopTextWrapPos();
        ImGui::PopID();
    }
    end_container_bordered(th);
}

namespace {

// What one Transfer Pak body draws from: the port's files, its report and the layout width.
struct PakView {
    // The pointers and `info` refer into the model, while the flags are copies made when the body
    // starts. A view therefore serves one draw only, and the pick callbacks capture the model and
    // port instead.
    LauncherModel* m;
    const LauncherTheme& th;
    int port;
    float W;
    const char* rom;
    const char* save;
    // `info` is consulted only when this is true.
    bool inspected;
    const HolvanLauncherCTransferPakInfo& info;
    bool files_checked;  // the host checks the files: a missing one shows as unavailable
    bool available;      // a cartridge is chosen and (when checked) its file is there
};

// The pak stays plugged in but empty.
void empty_pak(LauncherModel* m, int port) {
    // The kind is set last, so the port ends as a Transfer Pak whatever clearing did to it.
    launcher_model_clear_tpak(m, port);
    launcher_model_set_n64_pak_kind(m, port, LAUNCHER_PAK_TRANSFER);
}

void cartridge_picture(const PakView& v, bool shown) {
    // Picture numbers outside the table are clamped: 7 draws picture 4 and -1 draws picture 0. A
    // cartridge not yet inspected also draws 0, the empty one.
    image_fit_centered(g_cart[shown && v.inspected ? std::clamp(v.info.picture, 0, 4) : 0], 120, 78, v.W);
}

// The header line and the missing-file line under the cartridge's name.
void cartridge_details(const PakView& v) {
    if (v.inspected && v.info.detail[0]) {
        char detail[96];
        if (v.info.id[0]) std::snprintf(detail, sizeof detail, "%s  \u00b7  ID %s", v.info.detail, v.info.id);
        else std::snprintf(detail, sizeof detail, "%s", v.info.detail);
        muted_fit(v.th, detail, v.W);
    }
    // When the host does not check files, a chosen path counts as available, so this line cannot
    // appear.
    if (*v.rom && !v.available)
        ImGui::TextColored(hvui_vec4(v.th.text_muted), "%s", tr("Cartridge file unavailable"));
}

void cartridge_buttons(const PakView& v) {
    // Two buttons and the gap fill the width: with a width of 340 and a gap of 8, each is 166
    // wide.
    const ImVec2 half((v.W - v.th.space_sm) * 0.5f, 32);
    LauncherModel* m = v.m;
    const int port = v.port;
    ImGui::PushID("cartridge");
    if (button_noted(tr("Browse"), half, "Browse cartridge"))
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [m, port](const char* path) {
                         if (path && *path) launcher_model_set_tpak_rom(m, port, path);
                     });
    ImGui::SameLine(0, v.th.space_sm);
    // Either path enables Clear, so a save left without a cartridge does not lock the button.
    ImGui::BeginDisabled(!*v.rom && !*v.save);
    if (button_noted(tr("Clear"), half, "Clear cartridge")) empty_pak(m, port);
    ImGui::EndDisabled();
    ImGui::PopID();
}

void battery_save_section(const PakView& v) {
    const ImVec2 half((v.W - v.th.space_sm) * 0.5f, 32);
    LauncherModel* m = v.m;
    const int port = v.port;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted(tr("Battery save"));
    if (*v.save) {
        muted_fit(v.th, hvui_file_name(v.save), v.W);
        if (v.files_checked && !m->tpak_save_readable[port])
            ImGui::TextColored(hvui_vec4(v.th.text_muted), "%s", tr("Battery save file unavailable"));
    } else {
        muted_fit(v.th, tr("No save selected"), v.W);
    }
    // The port's own refusal text comes first. The inspection message is used only if the
    // cartridge or the save was refused, so a message without a refusal is not shown as a warning.
    const char* problem = m->tpak_refusal[port][0] ? m->tpak_refusal[port]
                          : v.inspected && (v.info.rom_refused || v.info.save_refused) && v.info.message[0]
                              ? v.info.message
                              : nullptr;
    if (problem) {
        // ImGui measures the wrap position from the window's left side, so the cursor position is
        // added to the width.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + v.W);
        ImGui::TextColored(hvui_vec4(v.th.warn), "%s", problem);
        ImGui::PopTextWrapPos();
    }
    ImGui::PushID("battery-save");
    // Choosing a save needs an available cartridge, but Clear below depends on the save alone, so
    // a save can still be removed while its cartridge file is missing.
    ImGui::BeginDisabled(!v.available);
    if (button_noted(tr("Browse"), half, "Browse battery save"))
        ui_pick_file(m, "Select battery save", {"*.sav", "*.srm"}, "Game Boy battery save (.sav .srm)",
                     [m, port](const char* path) {
                         if (path && *path) launcher_model_set_tpak_save(m, port, path);
                     });
    ImGui::EndDisabled();
    ImGui::SameLine(0, v.th.space_sm);
    ImGui::BeginDisabled(!*v.save);
    if (button_noted(tr("Clear"), half, "Clear battery save")) launcher_model_set_tpak_save(m, port, "");
    ImGui::EndDisabled();
    ImGui::PopID();
}

// One listed cartridge of the host's catalog.
struct CatalogEntry {
    char name[96];
    char path[4096];
    // Nonzero means `path` can be used as it is; zero sends the player to locate_cartridge.
    int present;
};
bool catalog_entry(const HolvanLauncherCCartridgeCatalog& cat, int index, CatalogEntry& e) {
    // Callers reuse one entry for the whole list, so it is reset first and nothing of the previous
    // index remains.
    e = CatalogEntry{};
    if (!cat.entry || !cat.entry(cat.user, index, e.name, int(sizeof e.name), e.path, int(sizeof e.path), &e.present))
        return false;
    e.name[sizeof e.name - 1] = '\0';
    e.path[sizeof e.path - 1] = '\0';
    return true;
}

// An empty prefix matches every text, so callers check that it is not empty first.
bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The catalog's name for the port's cartridge: the inspected name when a listed entry's name starts
// with it and the cartridge is usable, else empty.
void catalog_choice(const PakView& v, const HolvanLauncherCCartridgeCatalog& cat, char (&choice)[96]) {
    choice[0] = '\0';
    // With the inspected title "GAME ONE", a listed "GAME ONE (Europe)" matches and the choice
    // becomes "GAME ONE", the shorter title and not the listed name.
    if (!*v.rom || !v.inspected || v.info.rom_refused || !v.info.title[0] || !v.available) return;
    CatalogEntry e;
    for (int i = 0; i < cat.count; ++i)
        if (catalog_entry(cat, i, e) && starts_with(e.name, v.info.title)) launcher_text_copy(choice, v.info.title);
}

// A listed cartridge whose file is elsewhere: the player locates it and the catalog checks it.
void locate_cartridge(LauncherModel* m, int port, int index, const char* name) {
    // The pick carries the list index, which goes back to the catalog's match call with the found
    // path; the name serves only for the title.
    char title[160];
    std::snprintf(title, sizeof title, "Locate %s", name);
    ui_pick_file(m, title, {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)", [m, port, index](const char* path) {
        // The catalog is read from the model when the pick ends, not captured, so a catalog
        // removed meanwhile is seen as null.
        const HolvanLauncherCCartridgeCatalog* cat = m->cartridge_catalog;
        if (path && *path && cat && cat->match && cat->match(cat->user, index, path)) {
            launcher_model_set_tpak_rom(m, port, path);
            return;
        }
        // A cancelled pick, a file that does not match and a missing catalog all empty the pak.
        // Only a mismatch goes on to leave a text, written after the emptying so that clearing the
        // pak cannot erase it.
        empty_pak(m, port);
        if (!path || !*path || !cat) return;
        const char* why = cat->error_text ? cat->error_text(cat->user, cat) : nullptr;
        launcher_text_copy(m->tpak_refusal[port], why && *why ? why : "That file is not this cartridge.");
    });
}

// The cartridge list of a host with a catalog; false while no cartridge is chosen (the body then
// ends after the picture and the port's error text).
bool catalog_cartridge(const PakView& v, const HolvanLauncherCCartridgeCatalog& cat) {
    char choice[96];
    // The choice is also empty when the cartridge is not inspected, is refused, has no title or is
    // unavailable, so the next step empties the pak in those cases too.
    catalog_choice(v, cat, choice);
    if (*v.rom && !choice[0]) empty_pak(v.m, v.port);  // a file the catalog does not list
    ImGui::SetNextItemWidth(v.W);
    if (ImGui::BeginCombo("##cartridge", choice[0] ? choice : "No Cartridge")) {
        if (ImGui::Selectable("No Cartridge", !choice[0])) empty_pak(v.m, v.port);
        CatalogEntry e;
        for (int i = 0; i < cat.count; ++i) {
            if (!catalog_entry(cat, i, e)) continue;
            ImGui::PushID(i);
            // Matching by prefix means several entries that begin with the same title are all
            // marked as selected.
            if (ImGui::Selectable(e.name, choice[0] && starts_with(e.name, choice))) {
                if (e.present) launcher_model_set_tpak_rom(v.m, v.port, e.path);
                else locate_cartridge(v.m, v.port, i, e.name);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    launcher_debug_note_item("##cartridge");
    cartridge_picture(v, choice[0] != '\0');
    // The choice dates from before the combo, so picking "No Cartridge" still draws the rest of
    // the body this once.
    if (choice[0]) return true;
    const char* error = v.m->tpak_refusal[v.port];
    if (*error) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + v.W);
        ImGui::TextColored(hvui_vec4(v.th.warn), "%s", error);
        ImGui::PopTextWrapPos();
    }
    return false;
}

}  // namespace

void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int port) {
    if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
    const char* rom = m->settings.tpak_rom[port];
    const bool files_checked = m->tpak_supported != 0;
    const PakView v{m,
                    th,
                    port,
                    std::min(ImGui::GetContentRegionAvail().x, 340.0f),
                    rom,
                    m->settings.tpak_save[port],
                    m->tpak_info_valid[port] != 0,
                    m->tpak_info[port],
                    files_checked,
                    *rom && (!files_checked || m->tpak_rom_readable[port])};
    ImGui::PushID(port);
    if (const HolvanLauncherCCartridgeCatalog* cat = m->cartridge_catalog) {
        if (catalog_cartridge(v, *cat)) {
            cartridge_details(v);
            battery_save_section(v);
        }
        // The catalog path leaves early and needs its own PopID to match the push above.
        ImGui::PopID();
        return;
    }
    cartridge_picture(v, true);
    // The name falls back from the inspected title to the file name, then to the "No cartridge"
    // text.
    const char* name = v.inspected && v.info.title[0] ? v.info.title : *rom ? hvui_file_name(rom) : tr("No cartridge");
    char shown[160];
    elide_left(name, v.W, shown, sizeof shown);
    ImGui::TextColored(hvui_vec4(v.available ? th.text : th.text_muted), "%s", shown);
    cartridge_details(v);
    cartridge_buttons(v);
    battery_save_section(v);
    ImGui::PopID();
}
