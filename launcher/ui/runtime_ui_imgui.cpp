// runtime_ui_imgui.cpp — the ImGui in-game menu of runtime_ui_imgui.h.
//
// Index: metrics and colours / status countdown / section list / row list / toast / frame.
#include "launcher/ui/runtime_ui_imgui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "launcher/launcher_theme.h"
#include "launcher/ui/hvui_kit.h"
#include "runtime/ui/runtime_ui.h"

namespace {

// ---- Metrics and colours ----

// The six metrics the menu scales with the display, and the theme's colours.
struct Look {
    // The theme's own metrics stay unscaled. Drawing code must take sizes from the fields below
    // and use `th` for colours only.
    LauncherTheme th;
    float space_sm, space_md, space_lg, radius_sm, radius_lg, control_height;
};

// Builds a fresh copy on each call, which is why the scaling applied later in a frame does not add
// up from frame to frame. Without a configured theme it uses "psx".
Look look_for(const HolvanRuntimeUi* ui) {
    Look k;
    launcher_theme_for_game(&k.th, ui->config.theme ? ui->config.theme : "psx");
    k.space_sm = k.th.space_sm;
    k.space_md = k.th.space_md;
    k.space_lg = k.th.space_lg;
    k.radius_sm = k.th.radius_sm;
    k.radius_lg = k.th.radius_lg;
    k.control_height = k.th.control_height;
    return k;
}

// Multiplies in place, so a Look may be scaled only once; a second call would compound the
// factors.
void scale_metrics(Look& k, float f) {
    k.space_sm *= f;
    k.space_md *= f;
    k.space_lg *= f;
    k.radius_sm *= f;
    k.radius_lg *= f;
    k.control_height *= f;
}

ImVec4 alpha_times(const LngColor& c, float f) { return ImVec4(c.r, c.g, c.b, c.a * f); }

// ---- Status countdown ----

// The status is set in frames at 60 per second; the fraction of a frame left over is carried in
// the model's per-status renderer field, so a status lasts the same time at any frame rate.
void count_status_down(HolvanRuntimeUi* ui) {
    // At 144 frames per second each call adds about 0.417. Two calls only grow the carry to 0.833;
    // the third reaches 1.25, takes one frame off and carries 0.25.
    float n = 60.0f * ImGui::GetIO().DeltaTime;
    if (n <= 0.0f) return;
    n += ui->status_fade;
    // Tested before subtracting because status_frames is unsigned: after a half-second stall n is
    // 30, and with 20 frames left the subtraction would wrap to a huge count.
    if (n >= static_cast<float>(ui->status_frames)) {
        ui->status_frames = 0;
        ui->status_fade = 0.0f;
        return;
    }
    const float whole = std::floor(n);
    ui->status_frames -= static_cast<uint32_t>(whole);
    ui->status_fade = n - whole;
}

// ---- Section list ----

void draw_sections(HolvanRuntimeUi* ui, const Look& k, bool tap_mode) {
    // With `tap_mode` (one pane) a click opens the section's rows. Without it, a click or hover
    // only changes which section is current.
    for (size_t i = 0; i < ui->section_count; ++i) {
        // The index keeps ImGui ids apart when two sections share a label or have none.
        ImGui::PushID(static_cast<int>(i));
        const bool current = i == ui->section;
        const bool clicked = ImGui::Selectable(ui->sections[i] ? ui->sections[i] : "", current, 0,
                                               ImVec2(0.0f, k.control_height));
        const bool hovered = ImGui::IsItemHovered();
        // Also covers the section that is already current: in one-pane mode it still has to open
        // when tapped.
        if (tap_mode && clicked) {
            holvan_runtime_ui_enter_section(ui, i);
        } else if (!current && (clicked || hovered)) {
            // Hover moves the highlight (and, with two panes, the right pane) without taking the
            // selection into the rows.
            const uint32_t in_items = ui->in_section;
            holvan_runtime_ui_enter_section(ui, i);
            // Puts back the value from before the call. In one-pane mode this flag selects the
            // page, so without the restore merely hovering would open the section.
            ui->in_section = in_items;
        }
        ImGui::PopID();
    }
}

// ---- Row list ----

void reveal_changed_row(bool flag) {
    // Reads the rectangle of the last item, so it must be called after the row's Selectable and
    // before another item is submitted. Callers pass true only when the selection or page has
    // changed; scrolling each frame would fight the mouse wheel.
    if (!flag) return;
    const float top = ImGui::GetItemRectMin().y, bottom = ImGui::GetItemRectMax().y;
    const float win_top = ImGui::GetWindowPos().y, win_bottom = win_top + ImGui::GetWindowHeight();
    const float pad = ImGui::GetStyle().WindowPadding.y;
    // Scrolls only when the row is cut off, and by the nearer edge. In a window from 100 to 500
    // with padding 10, a row from 470 to 510 passes the limit of 490 and is brought to the bottom;
    // one from 200 to 240 stays put.
    if (top < win_top + pad)
        ImGui::SetScrollHereY(0.0f);
    else if (bottom > win_bottom - pad)
        ImGui::SetScrollHereY(1.0f);
}

}  // namespace

// Writes the text shown at the right of a row, cut to `size` by snprintf. The kinds without a
// numeric value return first; the rest need a current value, and show "Unavailable" if it cannot
// be read.
void runtime_ui_imgui_value_text(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, char* out, size_t size) {
    if (item->kind == HOLVAN_RUNTIME_UI_ACTION) {
        std::snprintf(out, size, "OPEN");
        return;
    }
    if (item->kind == HOLVAN_RUNTIME_UI_TEXT) {
        char text[128];
        holvan_runtime_ui_current_text(ui, item, text, sizeof text);
        std::snprintf(out, size, "%s", text[0] ? text : "(not set)");
        return;
    }
    int32_t v = 0;
    if (!holvan_runtime_ui_current_value(ui, item, &v)) {
        std::snprintf(out, size, "Unavailable");
        return;
    }
    if (item->kind == HOLVAN_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, size, "%s", v ? "On" : "Off");
        return;
    }
    // A choice item without labels falls through to the plain number at the end.
    if (item->kind == HOLVAN_RUNTIME_UI_CHOICE && item->choices) {
        const char* label = nullptr;
        if (item->choice_values) {
            // Explicit values are matched one by one without stopping, so if a value occurs twice
            // the later label is shown.
            for (size_t i = 0; i < item->choice_count; ++i)
                if (item->choice_values[i] == v) label = item->choices[i];
        } else {
            // Without explicit values the labels count up from `min`: with min 1, value 3 shows
            // choices[2]. The subtraction is done in 64 bits because the difference of two int32
            // values may not fit in 32, and the range check must see the true result.
            const int64_t index = static_cast<int64_t>(v) - item->min;
            if (index >= 0 && index < static_cast<int64_t>(item->choice_count)) label = item->choices[index];
        }
        std::snprintf(out, size, "%s", label ? label : "Unavailable");
        return;
    }
    // This setting is held in hundredths: 125 is shown as "1.25x".
    if (item->key && !std::strcmp(item->key, "input.gyro_sensitivity"))
        std::snprintf(out, size, "%.2fx", v / 100.0);
    else
        std::snprintf(out, size, "%d", v);
}

namespace {

// Setting in_section as well means that pointing at a row moves the selection from the section
// list into the rows.
void select_row(HolvanRuntimeUi* ui, size_t j) {
    ui->row = j;
    ui->in_section = 1;
}

// Draws the rows of the current page and applies mouse and touch input to them. `e` is the desktop
// scale factor, 1 on touch. The selection can change in the middle of the loop, so `current` and
// `changed` hold the state from its start, and a row chosen by hover is checked for scrolling on
// the next frame.
void draw_items(HolvanRuntimeUi* ui, const Look& k, bool touch, float e) {
    // The storage belongs to the window being drawn, here the child that holds the rows, and
    // outlives the frame. Pushing the `ui` pointer keeps the keys of separate menus apart.
    ImGuiStorage* store = ImGui::GetStateStorage();
    ImGui::PushID(static_cast<const void*>(ui));
    const ImGuiID last_row_id = ImGui::GetID("last-selected-row");
    const ImGuiID last_page_id = ImGui::GetID("last-selected-page");
    ImGui::PushID(static_cast<int>(ui->section));
    // Hashes the folder under the section's id, so the same folder name in two sections counts as
    // two pages.
    const int page = static_cast<int>(ImGui::GetID(ui->folder));
    ImGui::PopID();
    // -1 stands for a selection still in the section list; it matches no row index.
    const int current = ui->in_section ? static_cast<int>(ui->row) : -1;
    // The defaults cannot match: `current` is never below -1, and ~page always differs from page.
    // The first frame therefore counts as a change and reveals the selected row.
    const bool changed = !(store->GetInt(last_row_id, -2) == current && store->GetInt(last_page_id, ~page) == page);
    store->SetInt(last_row_id, current);
    store->SetInt(last_page_id, page);
    ImGui::PopID();

    const size_t count = holvan_runtime_ui_page_entry_count(ui);
    for (size_t j = 0; j < count; ++j) {
        char name[96];
        const HolvanRuntimeUiItem* item = holvan_runtime_ui_page_entry(ui, j, name, sizeof name);
        const bool selected = ui->in_section && ui->row == j;
        const bool reveal = static_cast<int>(j) == current && changed;
        // A null item is a folder if it has a name; with an empty name the entry is passed over,
        // though its index still counts.
        if (!item) {
            if (!name[0]) continue;
            ImGui::PushID(static_cast<int>(j));
            char label[112];
            std::snprintf(label, sizeof label, "%s  >", name);
            const bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0.0f, k.control_height));
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            if (clicked) {
                select_row(ui, j);
                // Entering a folder changes the page, so `count` and the remaining indices no
                // longer apply and the loop must end. The id is already popped by then, which
                // keeps the ImGui stack balanced on this return.
                if (holvan_runtime_ui_enter_folder(ui, j)) return;  // the next frame shows the folder
            }
            reveal_changed_row(reveal);
            if (hovered) select_row(ui, j);
            continue;
        }

        const bool enabled = holvan_runtime_ui_item_enabled(ui, item) != 0;
        // Rows reuse the same widget labels ("##setting", "-", "+"), so the index is what tells
        // them apart.
        ImGui::PushID(static_cast<int>(j));
        if (!enabled) ImGui::BeginDisabled();
        char value[128];
        runtime_ui_imgui_value_text(ui, item, value, sizeof value);
        // Noted before the Selectable moves the cursor, because label, value and help are painted
        // over it from this corner.
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const float avail = ImGui::GetContentRegionAvail().x;
        const float wrap = std::max(1.0f, avail - 2 * k.space_md);
        const float line = ImGui::GetTextLineHeight();
        const bool has_help = item->help && item->help[0];
        float h = k.control_height;
        // The first help line costs one space_sm and each further line its own height. With a
        // 16-pixel line, help that wraps to three lines measures 48 and adds space_sm + 32.
        if (has_help)
            h = k.control_height + k.space_sm +
                std::max(0.0f, ImGui::CalcTextSize(item->help, nullptr, false, wrap).y - line);
        // `t` is the width of a step button and `g` the gap between the two. On touch the width
        // grows with the row but does not go below 76 pixels.
        const float t = touch ? std::max(76.0f, 0.9f * h) : 38.0f * e;
        const float g = touch ? 12.0f : 6.0f * e;
        const bool range = item->kind == HOLVAN_RUNTIME_UI_RANGE;
        const bool text_row = item->kind == HOLVAN_RUNTIME_UI_TEXT;
        // The Selectable spans the whole row. Overlap lets the step buttons or text field placed
        // on top of it receive the mouse.
        const ImGuiSelectableFlags flags = (range || text_row) ? ImGuiSelectableFlags_AllowItemOverlap : 0;
        const bool clicked = ImGui::Selectable("##setting", selected, flags, ImVec2(0.0f, h));
        const bool hovered = ImGui::IsItemHovered();
        const float right = ImGui::GetItemRectMax().x;
        // The layout position after the row. Widgets placed inside the row move the cursor, so
        // each block restores this or the next row would start in the wrong place.
        const ImVec2 below = ImGui::GetCursorScreenPos();
        if (clicked) {
            select_row(ui, j);
            // The call takes no row index, so the row is selected first. Range rows are left out:
            // a click on their body only selects, and the value changes through the two buttons.
            if (!range) holvan_runtime_ui_adjust_current(ui, +1, 1, 0);
        }
        reveal_changed_row(reveal);
        if (hovered) select_row(ui, j);

        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 label_color = enabled ? hvui_color(k.th.text) : hvui_color(k.th.text_muted, 0.65f);
        dl->AddText(ImVec2(origin.x + k.space_md, origin.y + k.space_sm), label_color, item->label ? item->label : "");
        // `selected` was read before this frame's click, so a row that was not yet selected gets
        // its text field on the next frame at the earliest.
        const bool editing = text_row && ui->text_editing && selected && enabled;
        if (!editing) {
            // Keeps the value clear of the step buttons. With t = 38, g = 6, space_sm = 8 and a
            // right edge at 500, the buttons run from 410 to 492, and the value ends space_md to
            // the left of 410. A disabled range keeps the gap though it has no buttons, so its
            // value does not shift.
            const float reserve = range ? 2 * t + g + k.space_sm : 0.0f;
            const float vw = ImGui::CalcTextSize(value).x;
            const ImU32 vc = selected && enabled ? hvui_color(k.th.accent2) : hvui_color(k.th.text_muted);
            dl->AddText(ImVec2(right - k.space_md - reserve - vw, origin.y + k.space_sm), vc, value);
        }
        if (has_help)
            dl->AddText(nullptr, 0.0f, ImVec2(origin.x + k.space_md, origin.y + k.space_sm + line + 2 * e),
                        hvui_color(k.th.text_muted), item->help, nullptr, wrap);

        if (editing) {
            // On touch the field takes 42% of the row within limits: 420 pixels of a 1000-pixel
            // row, but never under 240 or over 520.
            const float fw = touch ? std::clamp(0.42f * (right - origin.x), 240.0f, 520.0f) : 200.0f * e;
            const float fh = touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            ImGui::SetCursorScreenPos(ImVec2(right - k.space_md - fw, origin.y + (h - fh) * 0.5f));
            // Asks for focus only while nothing is active. Asking on every frame would pull focus
            // back from a widget the player has just clicked and keep the last branch below from
            // ending the edit.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            ImGui::SetNextItemWidth(fw);
            // Typing changes ui->text directly; the setting itself is written only by the commit
            // on Enter.
            const bool enter = ImGui::InputText("##edit", ui->text, sizeof ui->text,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
            if (enter) {
                holvan_runtime_ui_commit_text(ui, item, ui->text);
                ui->text_editing = 0;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
                // Ends the edit without a commit, as does moving to another widget, so the setting
                // keeps its value.
                ui->text_editing = 0;
            } else if (!ImGui::IsItemActive() && ImGui::IsAnyItemActive()) {
                ui->text_editing = 0;
            }
            ImGui::SetCursorScreenPos(below);
        }
        // The buttons are submitted after the row's Selectable so that they lie over it, and are
        // centred on the row height.
        if (range && enabled) {
            const float bh = touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            ImGui::SetCursorScreenPos(ImVec2(right - k.space_sm - 2 * t - g, origin.y + (h - bh) * 0.5f));
            if (ImGui::Button("-", ImVec2(t, bh))) {
                // Selects first, since the adjustment acts on the current row and the button may
                // belong to another.
                select_row(ui, j);
                holvan_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SameLine(0.0f, g);
            if (ImGui::Button("+", ImVec2(t, bh))) {
                select_row(ui, j);
                holvan_runtime_ui_adjust_current(ui, +1, 1, 0);
            }
            ImGui::SetCursorScreenPos(below);
        }
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// ---- Toast ----

void draw_toast(const HolvanRuntimeUi* ui, const Look& k) {
    // A small window at the top centre that sizes itself to its text. It ignores the mouse and
    // takes neither focus nor navigation, so it can appear over the menu without disturbing it.
    const ImGuiIO& io = ImGui::GetIO();
    if (io.DisplaySize.x <= 0 || io.DisplaySize.y <= 0) return;
    // The pivot (0.5, 0) puts the middle of the window's top edge at this point, which keeps it
    // centred whatever its width.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, k.space_lg), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.92f * ui->backdrop_opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, k.radius_lg);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(k.space_lg, k.space_md));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, hvui_vec4(k.th.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, alpha_times(k.th.accent2, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(k.th.text));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    if (ImGui::Begin("##holvan-runtime-ui-toast", nullptr, flags)) {
        if (ui->toast_title[0]) ImGui::TextColored(hvui_vec4(k.th.accent2), "%s", ui->toast_title);
        // The line is drawn only between two texts; a toast with just a title or just a body has
        // none.
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    // ImGui requires End even when Begin returns false, and the pops below must equal the three
    // colours and three style variables pushed above.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

}  // namespace

// ---- Frame ----

extern "C" void holvan_runtime_ui_render_imgui(HolvanRuntimeUi* ui) {
    // Runs once per frame. While the menu is closed only a toast may be drawn, with unscaled
    // metrics. While it is open, the steps depend on each other: scale the metrics, push the
    // style, measure the footer, give the body the remaining height, then draw.
    if (!ui || !ImGui::GetCurrentContext()) return;
    if (!ui->open) {
        if (holvan_runtime_ui_toast_visible(ui)) draw_toast(ui, look_for(ui));
        return;
    }
    Look k = look_for(ui);
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize;
    // Leaves before anything is pushed, so the ImGui stacks stay balanced.
    if (display.x <= 0 || display.y <= 0) return;

    // Adding 0.5 rounds to the nearest step, so 0.5 gives 128. The clamp covers a backdrop_dim
    // outside 0 to 1. The background list lies behind all windows, so the shade does not cover the
    // menu.
    const int dim = static_cast<int>(255.0f * ui->backdrop_dim + 0.5f);
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, std::clamp(dim, 0, 255)));

    const bool touch = (ui->config.flags & HOLVAN_RUNTIME_UI_FLAG_TOUCH) != 0;
    // The shorter side, so turning the display does not change the scale.
    const float H = std::min(display.x, display.y);
    float e = 1.0f, threshold, pad_factor = 1.0f;
    ImVec2 size;
    if (!touch) {
        // At 1920x1080 e is 1.5: the window becomes 1170 wide (780 * 1.5) and 1008 high (1080 -
        // 72, below the limit of 1020). The threshold is 960, so two panes fit. At 640x480 e stays
        // 1, the width is 592 and one pane is used.
        e = std::clamp(H / 720.0f, 1.0f, 3.0f);
        size = ImVec2(std::min(display.x - 48 * e, 780 * e), std::min(display.y - 48 * e, 680 * e));
        threshold = 640 * e;
        if (e != 1.0f) scale_metrics(k, e);
        pad_factor = e;
    } else {
        // Dividing by the theme's height makes the scaled control_height land on the target, and
        // the spacing and radii follow in proportion. For H = 1440 the target is 122.4 pixels; for
        // H = 1080 it is raised from 91.8 to 92.
        const float f = std::clamp(0.085f * H, 92.0f, 124.0f) / k.control_height;
        if (f != 1.0f) scale_metrics(k, f);
        const float margin = std::max(20.0f, 0.025f * H);
        size = ImVec2(display.x - 2 * margin, display.y - 2 * margin);
        threshold = 900.0f;
    }
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

    const ImGuiStyle& cur = ImGui::GetStyle();
    // These three values are worked out before the pushes, because `cur` refers to the live style
    // and would then show the pushed values.
    const float bar = touch ? std::max(30.0f, 1.5f * k.space_lg) : cur.ScrollbarSize * e;
    const float grab = touch ? std::max(30.0f, 1.5f * k.space_lg) : cur.GrabMinSize * e;
    const ImVec2 frame_pad(cur.FramePadding.x * pad_factor, cur.FramePadding.y * pad_factor);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, k.radius_lg);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, k.radius_sm);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, k.radius_sm);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(k.space_lg, k.space_lg));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(k.space_sm, k.space_sm));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_pad);
    const LauncherTheme& th = k.th;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, alpha_times(th.background, 0.98f * ui->backdrop_opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, alpha_times(th.panel, 0.96f * ui->backdrop_opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, hvui_vec4(th.border));
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, hvui_vec4(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Header, hvui_vec4(th.control_hovered));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, hvui_vec4(th.panel_hovered));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, hvui_vec4(th.accent_dim));
    ImGui::PushStyleColor(ImGuiCol_Button, hvui_vec4(th.control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hvui_vec4(th.control_hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, hvui_vec4(th.accent_dim));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    // Outside text editing ImGui's own navigation is off, since the menu keeps its selection in
    // `ui`; otherwise a second highlight could move beside it.
    if (!ui->text_editing) flags |= ImGuiWindowFlags_NoNavInputs;
    if (ImGui::Begin("##holvan-runtime-ui", nullptr, flags)) {
        if (!touch) {
            // The window scale multiplies the global font scale, so that is divided out: with e =
            // 1.5 and a global scale of 1.5 the result is 1, not 2.25. It must be set before text
            // is drawn or measured below.
            ImGui::SetWindowFontScale(io.FontGlobalScale > 0 ? std::max(1.0f, e / io.FontGlobalScale) : std::max(1.0f, e));
        } else {
            // Touch aims at a text height in pixels. With H = 1000 that is 36, and a 16-pixel base
            // font is scaled by 2.25.
            const float want = std::clamp(0.036f * H, 34.0f, 48.0f);
            const ImFont* font = ImGui::GetFont();
            const float base = font->FontSize * font->Scale * io.FontGlobalScale;
            ImGui::SetWindowFontScale(base > 0 ? std::clamp(want / base, 1.0f, 4.0f) : 1.0f);
        }
        const ImGuiStyle& st = ImGui::GetStyle();
        // Header.
        ImGui::TextColored(hvui_vec4(th.accent2), "%s", ui->config.title ? ui->config.title : "Settings");
        if (ui->config.subtitle && ui->config.subtitle[0]) {
            ImGui::SameLine();
            const float w = ImGui::CalcTextSize(ui->config.subtitle).x;
            // Places the subtitle so that it ends at the right padding of the window.
            ImGui::SetCursorPosX(ImGui::GetWindowWidth() - st.WindowPadding.x - w);
            ImGui::TextDisabled("%s", ui->config.subtitle);
        }
        ImGui::Separator();

        // Footer measures.
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const float resume_text = 2 * k.space_lg + ImGui::CalcTextSize("Resume").x;
        // The button may take at most 40% of the width, so the hint keeps room on a narrow
        // display.
        const float resume_w = std::min(0.4f * avail.x, touch ? std::max(320.0f, resume_text) : resume_text);
        char hint[384];
        if (touch)
            std::snprintf(hint, sizeof hint, "Tap a section or setting");
        else
            std::snprintf(hint, sizeof hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->config.accept_hint ? ui->config.accept_hint : "Select",
                          ui->config.back_hint ? ui->config.back_hint : "Back");
        const float hint_w = std::max(1.0f, avail.x - resume_w - st.ItemSpacing.x);
        // Measured with the width the footer child gets, so the height includes wrapped lines. The
        // status adds its own lines only while it is shown, and the body shrinks to match.
        float hint_h = ImGui::CalcTextSize(hint, nullptr, false, hint_w).y;
        if (ui->status_frames)
            hint_h += ImGui::CalcTextSize(ui->status, nullptr, false, hint_w).y + st.ItemSpacing.y;
        const float frame_h = ImGui::GetFrameHeight();
        const float resume_h = touch ? std::max(0.82f * k.control_height, frame_h) : frame_h;
        const float footer_h = std::max(hint_h, touch ? resume_h : frame_h);
        // The lower bound matters because BeginChild reads a height of zero or less as relative to
        // the remaining space, and the footer would be pushed out.
        const float body_h = std::max(1.0f, avail.y - (k.space_lg + footer_h + 2));

        // Body.
        const float width = ImGui::GetWindowWidth();
        // Wide windows show sections and rows side by side; narrow ones show one at a time, chosen
        // by in_section.
        if (width >= threshold) {
            const float left = touch ? std::clamp(0.2f * width, 280.0f, 520.0f) : 190.0f * e;
            if (ImGui::BeginChild("##sections", ImVec2(left, body_h), true)) draw_sections(ui, k, false);
            // EndChild is called whatever BeginChild returned, as ImGui demands; the same holds
            // for the other children.
            ImGui::EndChild();
            ImGui::SameLine();
            if (ImGui::BeginChild("##items", ImVec2(0.0f, body_h), true)) {
                char title[256];
                holvan_runtime_ui_page_title(ui, title, sizeof title);
                // Back appears only inside a folder, because the section list stays visible in
                // this layout.
                if (ui->folder[0]) {
                    if (ImGui::SmallButton("< Back")) holvan_runtime_ui_leave_folder(ui);
                    ImGui::SameLine();
                }
                ImGui::TextColored(hvui_vec4(th.accent2), "%s", title);
                ImGui::Separator();
                draw_items(ui, k, touch, e);
            }
            ImGui::EndChild();
        } else {
            if (ImGui::BeginChild("##content", ImVec2(0.0f, body_h), true)) {
                if (ui->in_section) {
                    // Goes up one level per press: out of the folder if there is one, otherwise
                    // from the rows to the section list.
                    if (ImGui::SmallButton("< Back") && !holvan_runtime_ui_leave_folder(ui))
                        holvan_runtime_ui_leave_section(ui);
                    ImGui::SameLine();
                    char title[256];
                    holvan_runtime_ui_page_title(ui, title, sizeof title);
                    ImGui::TextUnformatted(title);
                    ImGui::Separator();
                    draw_items(ui, k, touch, e);
                } else {
                    draw_sections(ui, k, true);
                }
            }
            ImGui::EndChild();
        }

        // Footer.
        ImGui::Separator();
        if (ImGui::BeginChild("##footer", ImVec2(hint_w, footer_h), false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
            // Position 0 wraps at the right edge of the child, in line with the height measured
            // above.
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextDisabled("%s", hint);
            if (ui->status_frames) {
                ImGui::TextColored(hvui_vec4(th.accent2), "%s", ui->status);
                // Counted only here, so a status uses up its time while it is on screen and keeps
                // the rest if the menu is closed meanwhile.
                count_status_down(ui);
            }
            ImGui::PopTextWrapPos();
        }
        ImGui::EndChild();
        ImGui::SameLine();
        // Closing in the middle of the frame is fine for the code below, which still ends the
        // window and pops the full style.
        if (ImGui::Button("Resume", ImVec2(resume_w, resume_h))) holvan_runtime_ui_close(ui);
    }
    ImGui::End();
    // Must equal the pushes above, 11 colours and 8 style variables; adding one there means
    // raising the count here.
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(8);
    // Drawn after the menu's style is popped, but with the scaled metrics, so the toast's spacing
    // matches the open menu.
    if (holvan_runtime_ui_toast_visible(ui)) draw_toast(ui, k);
}
