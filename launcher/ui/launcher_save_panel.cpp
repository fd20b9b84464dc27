// launcher_save_panel.cpp — the save panel and the memory-card slots of launcher_save_panel.h.
#include "launcher/ui/launcher_save_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"

// Draws the save part of the dashboard in the layout the profile's save_kind asks for: 3 the
// host's cards, 1 the password and battery rows, 2 the memory-card slots as tabs or as a grid.
// panel_save_draw chooses the layout, and the slot functions read the model anew each frame and
// pass clicks back through launcher_model calls. File pickers report through callbacks that hold
// the model's pointer, so the model must be alive when they run. g_save_fill_h asks for slots that
// fill the height left: grid_layout and draw_memcard_slot read it during one draw, and grid_layout
// clears it before it returns.
bool g_save_fill_h;
LauncherTexture g_memcard;

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

constexpr float kPictureW = 97.463f, kPictureH = 108.0f;  // the picture's aspect 37:41 at 108 px

bool slot_enabled(const LauncherModel* m, int slot) { return m->settings.memcard_enabled[slot] != 0; }

unsigned short slot_mask(const LauncherModel* m, int slot) {
    // Keeps bits 0 to 14, one for each of the card's 15 blocks: 0x8005 becomes 0x0005, two blocks
    // used.
    return static_cast<unsigned short>(launcher_model_memcard_blocks_used(m, slot) & 0x7FFF);
}

// The picture at the cursor, `h` high with its own aspect; a blank of `w` x `h` without it.
void card_picture(float w, float h) {
    if (g_memcard.id && g_memcard.width > 0 && g_memcard.height > 0)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(g_memcard.id)),
                     ImVec2(h * float(g_memcard.width) / float(g_memcard.height), h));
    else
        ImGui::Dummy(ImVec2(w, h));
}

void enabled_checkbox(LauncherModel* m, int slot) {
    // ImGui flips this copy only; the model is changed by the toggle call, and the next frame
    // reads the new state from it.
    bool on = slot_enabled(m, slot);
    if (ImGui::Checkbox(tr("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
    launcher_debug_note_item(("Enabled#" + std::to_string(slot + 1)).c_str());
}

void slot_name(const LauncherModel* m, const LauncherTheme& th, int slot) {
    char name[160];
    memcard_slot_name(m->settings.memcard_path[slot], slot, name, sizeof name);
    ImGui::TextColored(hvui_vec4(slot_enabled(m, slot) ? th.accent : th.text_muted), "%s", name);
}

void used_text(const LauncherModel* m, const LauncherTheme& th, int slot) {
    ImGui::TextColored(hvui_vec4(th.text_muted), "%d / 15", memcard_used_count(slot_mask(m, slot)));
}

// The strip and the buttons of a slot, faded while the slot is off (the buttons stay usable).
template <typename Body>
void faded(const LauncherModel* m, int slot, Body body) {
    // Read once, so the push and the pop stay paired even if `body` changes the slot's enabled
    // state.
    const bool off = !slot_enabled(m, slot);
    // Multiplies the alpha in force instead of replacing it, so a fade set by an outer scope is
    // kept.
    if (off) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
    body();
    if (off) ImGui::PopStyleVar();
}

void wide_slot(LauncherModel* m, const LauncherTheme& th, int slot) {
    // Both slots use the same button and checkbox labels; the slot number keeps their ImGui ids
    // apart.
    ImGui::PushID(slot);
    const float top = ImGui::GetCursorPosY();
    card_picture(kPictureW, kPictureH);
    ImGui::SameLine(0, 18);
    ImGui::SetCursorPosY(top);
    ImGui::BeginGroup();
    enabled_checkbox(m, slot);
    ImGui::SameLine(0, 16);
    slot_name(m, th, slot);
    ImGui::SameLine(0, 12);
    used_text(m, th, slot);
    ImGui::Dummy(ImVec2(0, 4));
    faded(m, slot, [&] {
        memcard_block_strip(th, slot_mask(m, slot));
        ImGui::Dummy(ImVec2(0, 6));
        memcard_browse_new(m, th, slot, 150);
    });
    ImGui::EndGroup();
    // When the group on the right ends above the picture's bottom edge, the cursor is moved down
    // to it so that what follows does not overlap the picture.
    if (ImGui::GetCursorPosY() < top + kPictureH) ImGui::SetCursorPosY(top + kPictureH);
    ImGui::PopID();
}

// A bordered box around what `body` draws, as tall as its content.
template <typename Body>
void boxed(const LauncherTheme& th, Body body) {
    // The border is drawn after the body, because its height is known only once the group has
    // closed. It is an outline without a fill, so drawing it last does not cover the content.
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(at.x + pad.x, at.y + pad.y));
    ImGui::BeginGroup();
    // The body gets the width between both paddings: a box 500 wide with a padding of 8 passes
    // 484.
    body(width - 2 * pad.x);
    ImGui::EndGroup();
    // Right after EndGroup the last item is the group itself, so this is the lowest edge of all
    // that the body drew.
    const float bottom = ImGui::GetItemRectMax().y + pad.y;
    ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + width, bottom), hvui_color(th.border),
                                        ImGui::GetStyle().ChildRounding);
    ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
    // Setting the cursor does not by itself claim space in the layout; this empty item makes the
    // box count at its full width and height.
    ImGui::Dummy(ImVec2(width, 0));
}

void tab_layout(LauncherModel* m, const LauncherTheme& th) {
    const int tabs = launcher_model_card_tabs(m);
    if (tabs <= 0) return;
    char text[2][96];
    const char* labels[2] = {text[0], text[1]};
    bool lit[2] = {};
    for (int k = 0; k < tabs && k < 2; ++k) {
        // The two escaped bytes are a middle dot in UTF-8, giving a label such as "Card 1 · 3/15".
        std::snprintf(text[k], sizeof text[k], "%s %d \xC2\xB7 %d/15", tr("Card"), k + 1,
                      memcard_used_count(slot_mask(m, k)));
        lit[k] = slot_enabled(m, k);
    }
    const int current = launcher_model_card_tab(m);
    const int chosen = hvui_tab_rows("card_tabs", tabs, current, labels, lit, ImGui::GetContentRegionAvail().x,
                                     dash_tabs_look(th), 8, 0, nullptr);
    if (chosen != current) launcher_model_set_card_tab(m, chosen);
    // Read back from the model after the change, so the slot drawn is the one the model holds, and
    // a click on a tab shows its card in the same frame.
    const int slot = launcher_model_card_tab(m);
    // The card region grows with its content in the same frame (a fitted child would take a
    // frame more to settle inside the dashboard's own fitted column).
    ImGui::PushID("mc_tab");
    boxed(th, [&](float inner) {
        if (memcard_wide_slot(inner)) wide_slot(m, th, slot);
        else draw_memcard_slot(m, th, slot);
    });
    ImGui::PopID();
    if (m->quick_controls) {
        ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
        // EndChild and end_container are called whatever their begin calls return; ImGui requires
        // this of child windows, and a skipped end would unbalance its window stack.
        if (begin_container("mc_quick", ImVec2(ImGui::GetContentRegionAvail().x, 250), false, 0)) {
            if (ImGui::BeginChild("mcq", ImVec2(0, 0), true)) draw_quick_mods(m, th);
            ImGui::EndChild();
        }
        end_container();
    }
}


// The card a host slot names: the file name, the numbered card for a path ending in a separator,
// "No card" without a path.
std::string host_slot_file(const char* path, int slot) {
    if (!path || !*path) return tr("No card");
    // Room for the longest name memcard_slot_name takes from a path: 39 characters of at most 4
    // bytes in UTF-8 are 156 bytes, plus the terminator.
    char name[160];
    memcard_slot_name(path, slot, name, sizeof name);
    return name;
}

void host_card_layout(LauncherModel* m, const LauncherTheme& th) {
    const int slots = launcher_model_host_card_slot_count(m);
    if (slots <= 0) return;
    // Without tabs the host's slots are stacked, each in its own box; with tabs only the chosen
    // one is drawn.
    if (launcher_model_card_tabs(m) <= 0) {
        for (int k = 0; k < slots; ++k) {
            if (k > 0) ImGui::Dummy(ImVec2(0, 8));
            ImGui::PushID(k);
            boxed(th, [&](float) { draw_host_card_slot(m, th, k); });
            ImGui::PopID();
        }
        return;
    }
    char text[2][96];
    const char* labels[2] = {text[0], text[1]};
    bool lit[2] = {};
    HvuiTabIcon icons[2] = {HVUI_TAB_NONE, HVUI_TAB_NONE};
    // Cards without a switch have no on or off state to show, so their tabs get neither a dot nor
    // the lit flags.
    const bool dots = launcher_model_host_card_has_switch(m) != 0;
    for (int k = 0; k < slots && k < 2; ++k) {
        // The counts appear only for valid info with a capacity. The word is held to 40 bytes so
        // that a long translation cannot push the numbers out of the 96-byte label.
        if (m->card_info_valid[k] && m->card_info[k].capacity > 0)
            std::snprintf(text[k], sizeof text[k], "%.40s %d \xC2\xB7 %d/%d", tr("Card"), k + 1,
                          int(m->card_info[k].used), int(m->card_info[k].capacity));
        else
            std::snprintf(text[k], sizeof text[k], "%.40s %d", tr("Card"), k + 1);
        lit[k] = launcher_model_host_card_enabled(m, k) != 0;
        if (dots) icons[k] = HVUI_TAB_DOT;
    }
    const int chosen = hvui_tab_rows("host_card_tabs", slots, launcher_model_card_tab(m), labels, dots ? lit : nullptr,
                                     ImGui::GetContentRegionAvail().x, dash_tabs_look(th), 8, 0, icons);
    launcher_model_set_card_tab(m, chosen);
    const int slot = launcher_model_card_tab(m);
    ImGui::PushID("host_mc_tab");
    boxed(th, [&](float) { draw_host_card_slot(m, th, slot); });
    ImGui::PopID();
}

void grid_layout(LauncherModel* m, const LauncherTheme& th) {
    // The profile's slot count is passed on when it is 1 or 2, otherwise 2. The profile must not
    // be null here; panel_save_draw checks that first.
    const int slots = launcher_model_memcard_slot_count(
        m, m->profile->card_slots == 1 || m->profile->card_slots == 2 ? m->profile->card_slots : 2);
    if (slots <= 0) {
        g_save_fill_h = false;
        return;
    }
    const float gap = 8;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float cell_w = std::min(avail, 300.0f);
    // Each column needs its width and one gap, with one gap fewer than columns. At 640 wide, 648 /
    // 308 gives 2 columns; at 500, 508 / 308 gives 1. The early return above keeps `slots` at 1 or
    // more, as the clamp needs.
    const int columns = std::clamp(int((avail + gap) / (cell_w + gap)), 1, slots);
    // With 180 or less left in height the request is dropped before the loop, so all slots use the
    // boxed layout that grows with its content.
    if (g_save_fill_h && ImGui::GetContentRegionAvail().y <= 180) g_save_fill_h = false;
    for (int i = 0; i < slots; ++i) {
        if (i > 0) {
            if (i % columns == 0) ImGui::Dummy(ImVec2(0, gap));
            else ImGui::SameLine(0, gap);
        }
        char id[16];
        std::snprintf(id, sizeof id, "mcc%d", i);
        if (g_save_fill_h) {
            // BeginChild takes the background colour when it is called, so the style can be popped
            // before the slot is drawn and does not reach anything inside it.
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
            ImGui::BeginChild(id, ImVec2(cell_w, ImGui::GetContentRegionAvail().y), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            ImGui::PopStyleColor();
            draw_memcard_slot(m, th, i);
            ImGui::EndChild();
        } else {
            if (begin_container(id, ImVec2(cell_w, 0), true, 0)) boxed(th, [&](float) { draw_memcard_slot(m, th, i); });
            end_container();
        }
    }
    // Cleared after the loop and not before, because draw_memcard_slot still reads it for its
    // picture size and the space above the buttons.
    g_save_fill_h = false;
}

}  // namespace

// The width wide_slot needs: the picture at about 97, a gap of 18 and a full block strip of 326
// make about 441, which leaves some room to spare.
bool memcard_wide_slot(float available) { return available >= 480; }

int memcard_used_count(unsigned short mask) {
    int n = 0;
    // Looks at 15 bits only, so bit 15 is ignored even in an unmasked value: 0x8005 counts as 2.
    for (int i = 0; i < 15; ++i) n += (mask >> i) & 1;
    return n;
}

// Takes what follows the last slash or backslash; an empty rest, as for no path or one ending in a
// separator, becomes the numbered name "Memory Card 1" for slot 0. The result points into `out`,
// so it lives as long as the caller's buffer.
const char* memcard_slot_name(const char* path, int slot, char* out, int size) {
    if (!out || size <= 0) return "";
    const char* p = path ? path : "";
    const char* base = p;
    for (const char* c = p; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    if (!*base) {
        std::snprintf(out, size_t(size), "%s %d", tr("Memory Card"), slot + 1);
        return out;
    }
    // At most 39 characters, never cutting one in two.
    size_t bytes = 0;
    int chars = 0;
    // Each pass takes one leading byte and then its continuation bytes (10xxxxxx), so a two-byte
    // letter counts once. The terminator is no continuation byte, which ends the inner loop at the
    // string's end.
    while (base[bytes] && chars < 39) {
        ++bytes;
        while ((static_cast<unsigned char>(base[bytes]) & 0xC0) == 0x80) ++bytes;
        ++chars;
    }
    std::snprintf(out, size_t(size), "%.*s", int(bytes), base);
    return out;
}

bool avail_save(const LauncherModel* m) {
    if (!m || !m->profile) return false;
    // This kind has something to show only with a battery save on offer or at least one of the two
    // password paths set; the same conditions decide which rows draw_save_row draws.
    if (m->profile->save_kind == 1)
        return launcher_model_native_save_offered(m) || !launcher_text_empty(m->password_text_path) ||
               !launcher_text_empty(m->password_record_path);
    if (m->profile->save_kind == 2) return true;
    return m->profile->save_kind == 3 && launcher_model_host_card_slot_count(m) > 0;
}

void open_card_manager(LauncherModel* m) {
    // Does nothing while the manager is already open or the game runs, so callers need not check
    // either.
    if (!m || card_manager_ui::open || m->game_running) return;
    const HolvanCardService* table = m->card_service;
    if (!table || table->version != 1) return;
    // Comes before the paths are read, so that the manager starts with the paths as this call
    // leaves them.
    launcher_model_make_enabled_cards(m);
    const char* const paths[2] = {m->settings.memcard_path[0], m->settings.memcard_path[1]};
    card_manager_ui::start(table, paths);
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const LauncherTheme& th = *theme;
    // Kinds 3 and 1 return before the manager button, so it is drawn only for the remaining kinds,
    // and also without a profile, when the card service has version 1.
    if (m->profile && m->profile->save_kind == 3) {
        host_card_layout(m, th);
        return;
    }
    if (m->profile && m->profile->save_kind == 1) {
        draw_save_row(m, th);
        return;
    }
    if (m->card_service && m->card_service->version == 1) {
        const bool running = m->game_running != 0;
        if (running) ImGui::BeginDisabled();
        const bool clicked = ImGui::Button("Open Memory Card Manager");
        launcher_debug_note_item("Open Memory Card Manager");
        if (running) ImGui::EndDisabled();
        // A disabled item does not normally report hovering; the flag lets the tooltip explain why
        // the button is off.
        if (running && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Close the game before editing memory cards.");
        if (clicked) open_card_manager(m);
        ImGui::Spacing();
    }
    // Stops a null profile here, which the layouts below rely on when they read it.
    if (!m->profile || m->profile->save_kind != 2) return;
    if (m->profile->tabbed_dashboard) tab_layout(m, th);
    else grid_layout(m, th);
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    ImGui::PushID(slot);
    float pw = kPictureW, ph = kPictureH;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (g_save_fill_h) {
        // The picture takes half the width at its 37:41 aspect but leaves 110 of height for the
        // rest of the slot. In a space 300 wide and 250 high, 166 is cut to 140, and the width
        // follows as about 126. Below 92 a fixed small size is used, and above 200 the height is
        // capped.
        ph = std::min(avail.x * 0.5f * 41.0f / 37.0f, avail.y - 110);
        if (ph < 92) {
            pw = 83.024f;
            ph = 92;
        } else {
            ph = std::min(ph, 200.0f);
            pw = ph * 37.0f / 41.0f;
        }
    }
    const ImVec2 top = ImGui::GetCursorPos();
    card_picture(pw, ph);
    // Uses the width actually drawn, since card_picture follows the texture's own aspect and may
    // differ from `pw`.
    const float right = top.x + (ImGui::GetItemRectMax().x - ImGui::GetItemRectMin().x) + 14;
    ImGui::SetCursorPos(ImVec2(right, top.y));
    enabled_checkbox(m, slot);
    ImGui::SetCursorPos(ImVec2(right, top.y + ImGui::GetFrameHeight() + 10));
    slot_name(m, th, slot);
    ImGui::SetCursorPos(ImVec2(right, ImGui::GetCursorPosY() + 6));
    used_text(m, th, slot);
    // Goes back to the left edge under the picture; the texts beside it were placed by absolute
    // positions and left the cursor on the right.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + ph + 14));
    faded(m, slot, [&] {
        memcard_block_strip(th, slot_mask(m, slot));
        // When filling the height, the gap takes all that is left except the 32 of the button row,
        // which puts the buttons at the bottom; it does not go below 16.
        const float space = g_save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16;
        ImGui::Dummy(ImVec2(0, space));
        memcard_browse_new(m, th, slot, (ImGui::GetContentRegionAvail().x - 8) / 2);
    });
    ImGui::PopID();
}

void memcard_block_strip(const LauncherTheme& th, unsigned short mask) {
    // Fifteen cells have 14 gaps of 4 between them, 56 in all. An available 206 gives cells of 10;
    // from 326 upward they stay at 18.
    const float side = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(at.x + i * (side + 4), at.y), b(a.x + side, a.y + side);
        dl->AddRectFilled(a, b, hvui_color((mask >> i) & 1 ? th.accent : th.control), 3);
        dl->AddRect(a, b, hvui_color(th.border), 3, 0, 1);
    }
    // Shapes put in the draw list take no space in the layout, so this item reserves the strip's
    // area and moves the cursor below it.
    ImGui::Dummy(ImVec2(15 * side + 56, std::max(side, 1.0f)));
}

void memcard_browse_new(LauncherModel* m, const LauncherTheme&, int slot, float width) {
    const std::vector<std::string> patterns = {"*.mcd", "*.mcr", "*.mc"};
    if (ImGui::Button(tr("Browse"), ImVec2(width, 32)))
        ui_pick_file(m, "Select memory card image", patterns, "PS1 memory card (.mcd .mcr .mc)",
                     [m, slot](const char* path) {
                         // A null or empty path leaves the slot as it is. The slot number is
                         // captured by value, so the result goes to the slot whose button was
                         // clicked.
                         if (path && *path) launcher_model_set_memcard_path(m, slot, path);
                     });
    launcher_debug_note_item(("Browse#" + std::to_string(slot + 1)).c_str());
    ImGui::SameLine(0, 8);
    if (ImGui::Button(tr("New"), ImVec2(width, 32)))
        ui_pick_save_file(m, "Create new memory card", patterns, "PS1 memory card (.mcd)",
                          [m, slot](const char* path) {
                              if (path && *path) launcher_model_new_memcard(m, slot, path);
                          });
    launcher_debug_note_item(("New#" + std::to_string(slot + 1)).c_str());
}

void draw_host_card_slot(LauncherModel* m, const LauncherTheme& th, int slot) {
    // The slot indexes two-entry arrays of the model, so it is checked against 2 as well as
    // against the host's count.
    if (!m || slot < 0 || slot > 1 || slot >= launcher_model_host_card_slot_count(m)) return;
    ImGui::PushID(slot);
    const bool running = m->game_running != 0;
    const bool has_switch = launcher_model_host_card_has_switch(m) != 0;
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", tr("Card"), slot + 1);
    if (has_switch) {
        eyebrow_tracked(title);
        bool on = launcher_model_host_card_enabled(m, slot) != 0;
        if (running) ImGui::BeginDisabled();
        if (ImGui::Checkbox(tr("Enabled"), &on)) launcher_model_toggle_host_card(m, slot);
        launcher_debug_note_item(("Enabled#" + std::to_string(slot + 1)).c_str());
        if (running) ImGui::EndDisabled();
    } else {
        ImGui::TextUnformatted(title);
    }
    const LauncherHostCardInfo& info = m->card_info[slot];
    const bool known = m->card_info_valid[slot] != 0;
    if (known && info.capacity > 0) {
        ImGui::SameLine(0, 12);
        ImGui::TextColored(hvui_vec4(th.text_muted), "%d / %d", int(info.used), int(info.capacity));
    }
    // Read again after the checkbox, so that a toggle made just now already fades the lines below.
    const bool off = has_switch && !launcher_model_host_card_enabled(m, slot);
    if (off) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
    const char* path = m->settings.memcard_path[slot];
    ImGui::TextWrapped("%s", host_slot_file(path, slot).c_str());
    // The line above shows only a shortened file name, so the tooltip gives the whole path.
    if (path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    if (known) {
        if (info.capacity > 0) {
            ImGui::PushStyleColor(ImGuiCol_PlotHistogram, hvui_vec4(th.accent));
            // The capacity test above also guards this division; 5 used of 20 fills a quarter of
            // the bar.
            ImGui::ProgressBar(float(info.used) / float(info.capacity), ImVec2(-1, 18), "");
            ImGui::PopStyleColor();
        }
        if (info.note[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(info.ok ? th.text_muted : th.warn));
            ImGui::TextWrapped("%s", info.note);
            ImGui::PopStyleColor();
        }
    }
    if (running) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Browse")))
        ui_pick_file(m, title, {}, nullptr, [m, slot](const char* chosen) {
            if (chosen && *chosen) launcher_model_import_card_path(m, slot, chosen);
        });
    launcher_debug_note_item(("Browse#" + std::to_string(slot + 1)).c_str());
    // New is offered only when the host's table has a create function; Browse does not depend on
    // it.
    if (m->host_cards && m->host_cards->create) {
        ImGui::SameLine();
        if (ImGui::Button(tr("New")))
            ui_pick_save_file(m, title, {}, nullptr, [m, slot](const char* chosen) {
                if (chosen && *chosen) launcher_model_select_card_path(m, slot, chosen, 1);
            });
        launcher_debug_note_item(("New#" + std::to_string(slot + 1)).c_str());
    }
    if (!has_switch) {
        ImGui::SameLine();
        // Kept in a constant because a click on Eject may change the path between BeginDisabled
        // and EndDisabled, and the two must stay paired.
        const bool can_eject = !running && path[0];
        // While the game runs the outer block already disables the row, so this inner one is
        // needed only for an empty slot.
        if (!can_eject && !running) ImGui::BeginDisabled();
        if (ImGui::Button(tr("Eject"))) launcher_model_select_card_path(m, slot, "", 0);
        launcher_debug_note_item(("Eject#" + std::to_string(slot + 1)).c_str());
        if (!can_eject && !running) ImGui::EndDisabled();
    }
    if (running) ImGui::EndDisabled();
    if (off) ImGui::PopStyleVar();
    if (running) ImGui::TextWrapped("%s", tr("Close the game before changing memory cards."));
    if (m->card_error[slot][0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.warn));
        ImGui::TextWrapped("%s", m->card_error[slot]);
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
}

// ---- The password and battery save rows ----


std::string save_row_fit_name(const char* name, float width) {
    // A null name counts as empty. A width of zero or less returns the name unshortened instead of
    // reducing it to the ellipsis.
    std::string whole = name ? name : "";
    if (width <= 0 || ImGui::CalcTextSize(whole.c_str()).x <= width) return whole;
    // Drop one character (never a part of one) at a time from the right until the rest and the
    // ellipsis fit.
    size_t keep = whole.size();
    char shown[160];
    while (keep > 0) {
        // Steps back over continuation bytes until `keep` stands at a character's first byte. For
        // "aé", three bytes long, it goes from 3 through 2 to 1, which leaves "a" and the
        // ellipsis.
        do --keep;
        while (keep > 0 && (static_cast<unsigned char>(whole[keep]) & 0xC0) == 0x80);
        std::snprintf(shown, sizeof shown, "%.*s\u2026", int(keep), whole.c_str());
        if (ImGui::CalcTextSize(shown).x <= width) return shown;
    }
    // Returned even where the ellipsis alone is wider than the space, so a name that was too long
    // does not vanish.
    return "\u2026";
}

void draw_save_row(LauncherModel* m, const LauncherTheme& th) {
    // The edit state must outlast the frame, so it is static: one edit at a time for the whole
    // program, separate from the model until Save.
    static bool s_pw_editing = false;
    static char s_pw_buf[128];
    if (!m) return;
    const bool battery = launcher_model_native_save_offered(m);
    const float gap = th.space_md;
    const ImVec2 button_size(84, 30);
    if (!launcher_text_empty(m->password_text_path) || !launcher_text_empty(m->password_record_path)) {
        ImGui::PushID("password");
        const char* label = !launcher_text_empty(m->password_record_label) ? m->password_record_label
                            : !launcher_text_empty(m->password_text_label) ? m->password_text_label
                                                                            : "Password";
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(hvui_vec4(th.text_muted), "%s", label);
        ImGui::SameLine(0, gap);
        if (s_pw_editing) {
            // Leaves room for the two buttons of 84 and two gaps, but keeps at least 80 for the
            // field. With 500 available and a gap of 12 the field is 308 wide.
            ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * gap));
            ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
            ImGui::SameLine();
            if (ImGui::Button(tr("Save"), button_size)) {
                // The typed text reaches the model only here; Cancel just leaves the edit mode,
                // and the next Edit fills the buffer from the model again.
                launcher_model_password_commit(m, s_pw_buf);
                s_pw_editing = false;
            }
            ImGui::SameLine();
            if (ImGui::Button(tr("Cancel"), button_size)) s_pw_editing = false;
        } else {
            if (m->password[0]) ImGui::TextUnformatted(m->password);
            else ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr("(Not set)"));
            ImGui::SameLine();
            // Puts the button at the right edge, or right after the text when a long password
            // already reaches past that point.
            ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - button_size.x));
            if (ImGui::Button(tr("Edit"), button_size)) {
                launcher_text_copy(s_pw_buf, m->password);
                s_pw_editing = true;
            }
        }
        ImGui::PopID();
        if (!battery) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (!battery) return;

    ImGui::PushID("battery");
    const char* path = launcher_model_native_save_path(m);
    if (!path) path = "";
    // A negative size stands for no save file: the row then says so, and Clear is disabled.
    const int64_t size = launcher_native_save_size(path);
    const float row_x = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr("Save"));
    ImGui::SameLine(row_x + 76);
    if (size < 0) {
        ImGui::TextColored(hvui_vec4(th.text_muted), "%s", "no save yet");
    } else {
        char name[128];
        launcher_text_copy(name, hvui_file_name(path));
        ImGui::TextUnformatted(save_row_fit_name(name, avail - gap - 168 - th.space_lg).c_str());
    }
    // Lines the buttons up at the right edge but not left of the name column at 76. With 500
    // available and a gap of 12 they start at 320.
    ImGui::SameLine(row_x + std::max(76.0f, avail - 168 - gap));
    ImGui::BeginDisabled(!*path);
    // Clicks are only noted here and acted on after the row is complete, so the path and size read
    // above hold for everything drawn in it.
    const bool import = ImGui::Button("Import", button_size);
    launcher_debug_note_item("Import");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(size < 0);
    const bool clear = ImGui::Button(tr("Clear"), button_size);
    launcher_debug_note_item("Clear");
    ImGui::EndDisabled();
    if (import)
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                     [m](const char* chosen) {
                         if (chosen && *chosen) launcher_model_import_sram(m, chosen);
                     });
    if (clear) launcher_model_clear_sram(m);
    // Drawn after the clear, so a message that call leaves in the model shows in the same frame.
    if (m->native_save_message[0]) ImGui::TextWrapped("%s", m->native_save_message);
    ImGui::PopID();
}
