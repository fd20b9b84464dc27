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

const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};
LauncherTexture g_cart[5];

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The row's current option, 0 when out of range.
int current_option(const HolvanLauncherCPeripheral& r) {
    return r.config.option >= 0 && r.config.option < r.option_count ? r.config.option : 0;
}

bool needs_image(const HolvanLauncherCPeripheral& r, int option) { return r.options[option].needs_image != 0; }

void muted_fit(const LauncherTheme& th, const char* text, float width) {
    char shown[160];
    elide_left(text, width, shown, sizeof shown);
    ImGui::TextColored(hvui_vec4(th.text_muted), "%s", shown);
}

// A button noted for scripts under `note` (the label when null).
bool button_noted(const char* label, const ImVec2& size, const char* note = nullptr) {
    const bool clicked = ImGui::Button(label, size);
    launcher_debug_note_item(note ? note : label);
    return clicked;
}

}  // namespace

void request_peripheral_image(LauncherModel* m, int row, const HolvanLauncherCPeripheralConfig& config) {
    PickRequest request;
    request.kind = 0;
    request.title = "Mount storage image";
    request.filters = {"*.img", "*.raw", "*.bin", "*.sd"};
    request.filter_name = "Raw storage image (.img, .raw, .bin, .sd)";
    request.start_path = std::string(config.image, launcher_text_len(config.image, sizeof config.image));
    request.on_done = [m, row, chosen = config](const char* path) mutable {
        if (!path || !m || !m->peripheral_rows || row < 0 || row >= m->peripheral_count) return;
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
    if (!begin_container("peripherals", ImVec2(0, 0), true, 0)) {
        end_container_bordered(th);
        return;
    }
    ImGui::TextColored(hvui_vec4(th.accent), "%s", "Peripherals");
    for (int i = 0; i < m->peripheral_count; ++i) {
        HolvanLauncherCPeripheral& r = m->peripheral_rows[i];
        if (!r.options || r.option_count <= 0) continue;
        ImGui::PushID(i);
        ImGui::Separator();
        ImGui::TextUnformatted(r.label ? r.label : "Device");
        const int current = current_option(r);
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        if (ImGui::BeginCombo("##kind", r.options[current].label ? r.options[current].label : "")) {
            for (int j = 0; j < r.option_count; ++j) {
                if (!ImGui::Selectable(r.options[j].label ? r.options[j].label : "", j == current)) continue;
                HolvanLauncherCPeripheralConfig copy = r.config;
                copy.option = j;
                if (!needs_image(r, j)) {
                    copy.image[0] = '\0';
                    launcher_model_set_peripheral(m, i, &copy);
                } else if (launcher_text_len(copy.image, sizeof copy.image) > 0) {
                    launcher_model_set_peripheral(m, i, &copy);
                } else {
                    copy.read_only = 1;
                    request_peripheral_image(m, i, copy);
                }
            }
            ImGui::EndCombo();
        }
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
            if (button_noted("Change image...", ImVec2(0, 0))) request_peripheral_image(m, i, r.config);
            ImGui::SameLine();
            if (button_noted("Eject", ImVec2(0, 0))) {
                HolvanLauncherCPeripheralConfig copy = r.config;
                copy.option = 0;
                copy.image[0] = '\0';
                launcher_model_set_peripheral(m, i, &copy);
            }
        }
        ImGui::PushTextWrapPos(0);
        r.note[sizeof r.note - 1] = '\0';
        r.error[sizeof r.error - 1] = '\0';
        if (r.note[0]) ImGui::TextColored(hvui_vec4(th.text_muted), "%s", r.note);
        if (r.error[0]) ImGui::TextColored(hvui_vec4(th.warn), "%s", r.error);
        ImGui::PopTextWrapPos();
        ImGui::PopID();
    }
    end_container_bordered(th);
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int port) {
    if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
    const float gap = th.space_sm;
    const float W = std::min(ImGui::GetContentRegionAvail().x, 340.0f);
    const ImVec2 half((W - gap) * 0.5f, 32);
    const char* rom = m->settings.tpak_rom[port];
    const char* save = m->settings.tpak_save[port];
    const bool inspected = m->tpak_info_valid[port] != 0;
    const HolvanLauncherCTransferPakInfo& info = m->tpak_info[port];
    const bool files_checked = m->tpak_supported != 0;
    const bool available = *rom && (!files_checked || m->tpak_rom_readable[port]);
    ImGui::PushID(port);

    image_fit_centered(g_cart[inspected ? std::clamp(info.picture, 0, 4) : 0], 120, 78, W);
    const char* name = inspected && info.title[0] ? info.title : *rom ? hvui_file_name(rom) : tr("No cartridge");
    char shown[160];
    elide_left(name, W, shown, sizeof shown);
    ImGui::TextColored(hvui_vec4(available ? th.text : th.text_muted), "%s", shown);
    if (inspected && info.detail[0]) {
        char detail[96];
        if (info.id[0]) std::snprintf(detail, sizeof detail, "%s  \u00b7  ID %s", info.detail, info.id);
        else std::snprintf(detail, sizeof detail, "%s", info.detail);
        muted_fit(th, detail, W);
    }
    if (*rom && !available) ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr("Cartridge file unavailable"));

    ImGui::PushID("cartridge");
    if (button_noted(tr("Browse"), half, "Browse cartridge"))
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [m, port](const char* path) {
                         if (path && *path) launcher_model_set_tpak_rom(m, port, path);
                     });
    ImGui::SameLine(0, gap);
    ImGui::BeginDisabled(!*rom && !*save);
    if (button_noted(tr("Clear"), half, "Clear cartridge")) {
        launcher_model_clear_tpak(m, port);
        launcher_model_set_n64_pak_kind(m, port, LAUNCHER_PAK_TRANSFER);
    }
    ImGui::EndDisabled();
    ImGui::PopID();

    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted(tr("Battery save"));
    if (*save) {
        muted_fit(th, hvui_file_name(save), W);
        if (files_checked && !m->tpak_save_readable[port])
            ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr("Battery save file unavailable"));
    } else {
        muted_fit(th, tr("No save selected"), W);
    }
    const char* problem = m->tpak_refusal[port][0] ? m->tpak_refusal[port]
                          : inspected && (info.rom_refused || info.save_refused) && info.message[0] ? info.message
                                                                                                    : nullptr;
    if (problem) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        ImGui::TextColored(hvui_vec4(th.warn), "%s", problem);
        ImGui::PopTextWrapPos();
    }
    ImGui::PushID("battery-save");
    ImGui::BeginDisabled(!available);
    if (button_noted(tr("Browse"), half, "Browse battery save"))
        ui_pick_file(m, "Select battery save", {"*.sav", "*.srm"}, "Game Boy battery save (.sav .srm)",
                     [m, port](const char* path) {
                         if (path && *path) launcher_model_set_tpak_save(m, port, path);
                     });
    ImGui::EndDisabled();
    ImGui::SameLine(0, gap);
    ImGui::BeginDisabled(!*save);
    if (button_noted(tr("Clear"), half, "Clear battery save")) launcher_model_set_tpak_save(m, port, "");
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}
