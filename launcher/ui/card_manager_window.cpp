// card_manager_window.cpp — the Memory Card Manager's window, its dialogs and the two card panes
// (card_manager.h). Items that scripts and tests click are noted under their caption, pane items
// under "<caption>#<card number>".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"

namespace card_manager_ui {
namespace {

// Draws the manager as one ImGui modal containing the two card panes, the notice line and, nested
// inside it, the details, save, delete and guard dialogs. Widgets do not edit card data: they set
// a prompt's state, queue a file dialog or call a command, and the views rebuilt by that command
// are what gets drawn next. Each dialog follows a flag or the guard's action, so code outside the
// window can open or close it by changing that state. Prompts remember the draft's revision when
// they open and refuse to act if it has moved on.
const char* const kWindow = "Memory Card Manager";
const char* const kDetails = "Save details";
const char* const kSavePrompt = "Save Card confirmation";
const char* const kDeletePrompt = "Delete save from draft";
const char* const kGuardPrompt = "Unsaved card changes";

// Returns true only for a press while enabled, so callers need no check of their own. The item is
// noted under its label unless another name is given.
bool button(const char* label, bool enabled = true, const std::string& note = {}) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label);
    launcher_debug_note_item(note.empty() ? label : note.c_str());
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

// Gives both panes distinct names for the same caption: "Export" in slot 0 becomes "Export#1".
std::string pane_note(const char* caption, int slot) { return std::string(caption) + "#" + std::to_string(slot + 1); }

// Matches the width ImGui gives a button: the text without any "##" suffix, plus the frame padding
// on both sides.
float caption_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Buttons that flow in rows: each on the line of the previous one while it fits the width.
struct Flow {
    // x is how much of the current row is already taken.
    float width, x = 0;
    bool first = true;
    explicit Flow(float w) : width(w) {}
    // Call it right before drawing the button of that caption, since SameLine acts on the next
    // item. With width 200, gap 8 and buttons of 90, 90 and 60, the second ends at 188 and fits;
    // the third would end at 256, so it starts a new row with x = 60.
    void place(const char* label) {
        // Capped to the row width, so a caption wider than the pane counts as one full row.
        const float w = std::min(caption_width(label), width);
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        if (!first && x + gap + w <= width) {
            ImGui::SameLine();
            x += gap + w;
        } else {
            x = w;
        }
        first = false;
    }
};

// Counts the rows Flow would produce without drawing anything. It has to keep the same wrapping
// rule as Flow::place, because the pane reserves space for its action buttons from this number;
// the 90, 90, 60 example gives 2.
int flow_rows(const char* const* labels, int count, float width) {
    int rows = 1;
    float x = 0;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    for (int i = 0; i < count; ++i) {
        const float w = std::min(caption_width(labels[i]), width);
        if (i > 0 && x + gap + w > width) {
            ++rows;
            x = w;
        } else {
            x += (i > 0 ? gap : 0) + w;
        }
    }
    return rows;
}

// A dialog of the window: opened once while `flag` holds, closed when it clears. The body closes
// it when one of its own buttons clears the flag; a flag cleared elsewhere (a dialog completion
// between frames) closes it on the next frame.
template <typename Body>
void dialog(const char* title, bool flag, bool& popup_open, bool* close_button, ImGuiWindowFlags flags, Body body) {
    // OpenPopup is called only while the popup is closed, as calling it on each frame would keep
    // reopening it.
    if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    popup_open = flag;
    if (ImGui::BeginPopupModal(title, close_button, flags | ImGuiWindowFlags_NoSavedSettings)) {
        if (flag) body();
        else ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// Closes the current popup when its request has gone (after the body ran).
void close_if(bool gone) {
    // ImGui closes the popup being drawn, so this has to be called from inside a dialog's body.
    if (gone) ImGui::CloseCurrentPopup();
}

// Null when the slot is out of range or nothing is selected. The pointer leads into the view, so
// do not keep it past a command, which rebuilds that view.
const cardview::Save* selected_save(int slot) {
    if (slot < 0 || slot > 1 || !cardview::has_selection(cards[slot])) return nullptr;
    return &cards[slot].card.saves[size_t(cards[slot].selected)];
}

void draw_details() {
    const ImVec2 disp = ImGui::GetIO().DisplaySize;
    // The size is set only for the opening frame, so the player can resize the dialog afterwards.
    // On a 640 x 480 display it opens at 600 x 440.
    if (details && !ImGui::IsPopupOpen(kDetails))
        ImGui::SetNextWindowSize(ImVec2(std::min(disp.x - 40, 700.0f), std::min(disp.y - 40, 570.0f)));
    // ImGui clears this when the title bar's close button is pressed; the flag itself is cleared
    // after the dialog call.
    bool keep = true;
    bool popup = false;
    dialog(kDetails, details, popup, &keep, 0, [&] {
        const int slot = details_slot;
        // The selection can vanish while the dialog is open, for instance after a reload. Then
        // only the Close button remains.
        if (const cardview::Save* s = selected_save(slot)) {
            const cardview::View& v = cards[slot];
            ImGui::TextWrapped("%s", s->title.c_str());
            ImGui::Separator();
            ImGui::Text("Memory Card: %d", slot + 1);
            ImGui::TextWrapped("Path: %s", cardview::utf8_bytes(v.path).c_str());
            ImGui::Text("PS1 file: %s", s->file.c_str());
            ImGui::Text("Game ID: %s", s->game_id.c_str());
            ImGui::Text("Region: %s", s->region.c_str());
            ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", size_t(s->bytes), s->blocks.size(),
                        s->icon.size());
            ImGui::Text("Structure: %s",
                        v.supported ? "Valid chain and directory" : "Card has errors / unsupported features");
            ImGui::TextDisabled("PS1 cards do not store per-save modification dates.");
            if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)")) ImGui::TextWrapped("%s", s->raw_title.c_str());
        }
        if (button("Close")) details = false;
        close_if(!details);
    });
    if (!keep) details = false;
}

void draw_save_prompt() {
    const ImVec2 disp = ImGui::GetIO().DisplaySize;
    // A height of 0 lets ImGui fit the window to its content; the width follows the display up to
    // 600.
    if (save_prompt.open) ImGui::SetNextWindowSize(ImVec2(std::min(disp.x - 32, 600.0f), 0));
    dialog(kSavePrompt, save_prompt.open, save_prompt.popup_open, nullptr, 0, [&] {
        // Whatever the prompt holds, the result is a valid index into cards.
        const int slot = save_prompt.slot == 1 ? 1 : 0;
        ImGui::Text("Save Memory Card %d?", slot + 1);
        // Shows the file that will really be written: the chosen target, or the card's own path
        // when there is none.
        const std::filesystem::path& shown = save_prompt.target.empty() ? cards[slot].path : save_prompt.target;
        ImGui::TextWrapped("%s", cardview::utf8_bytes(shown).c_str());
        ImGui::TextWrapped("Write this complete card draft after validation and verified backups? Existing Save "
                           "As targets are never overwritten.");
        if (button("Cancel")) save_prompt.open = false;
        ImGui::SameLine();
        if (button("Save")) {
            // The player confirmed the draft as it was when the prompt opened. If it was at
            // revision 5 then and is at 6 now, nothing is written and the notice asks for another
            // look.
            if (cards[slot].revision == save_prompt.revision) save_now(slot, save_prompt.target);
            else notice = "Draft changed after confirmation was opened; review and save again.";
            // Closes after a failed save as well; the reason stays in the notice.
            save_prompt.open = false;
        }
        close_if(!save_prompt.open);
    });
}

void draw_delete_prompt() {
    dialog(kDeletePrompt, delete_prompt.open, delete_prompt.popup_open, nullptr, ImGuiWindowFlags_AlwaysAutoResize,
           [&] {
               const int slot = delete_prompt.slot == 1 ? 1 : 0;
               ImGui::Text("Delete from Memory Card %d draft?", slot + 1);
               ImGui::Text("%s\n%s", delete_prompt.title.c_str(), delete_prompt.file.c_str());
               ImGui::TextUnformatted("The disk file stays unchanged until Save Card.");
               if (button("Cancel")) delete_prompt.open = false;
               ImGui::SameLine();
               if (button("Delete")) {
                   // The stored index means something only for the revision it was taken from:
                   // after another change, index 2 may be a different save. So a mismatch deletes
                   // nothing.
                   if (cards[slot].revision == delete_prompt.revision) {
                       try {
                           command(HOLVAN_CARD_DELETE, slot, delete_prompt.index, 0, {}, true, delete_prompt.revision);
                           notice = "Save removed from the draft. Use Save Card to write changes.";
                       } catch (const std::exception& e) {
                           notice = e.what();
                       }
                   } else {
                       notice = "Save selection changed; select it again";
                   }
                   delete_prompt.open = false;
               }
               close_if(!delete_prompt.open);
           });
}

void draw_guard_prompt() {
    const ImVec2 disp = ImGui::GetIO().DisplaySize;
    // There is no separate open flag: the prompt shows exactly while a guarded action is waiting.
    const bool pending = guard.action != kNone;
    if (pending) ImGui::SetNextWindowSize(ImVec2(std::min(disp.x - 32, 650.0f), 0));
    dialog(kGuardPrompt, pending, guard.popup_open, nullptr, 0, [&] {
        const int slot = guard.slot == 1 ? 1 : 0;
        const cardview::View& v = cards[slot];
        ImGui::Text("Memory Card %d has unsaved changes.", slot + 1);
        ImGui::TextWrapped("%s", cardview::utf8_bytes(v.path).c_str());
        ImGui::TextWrapped("Save the draft before closing or opening another card?");
        if (button("Keep Editing")) {
            // Also drops the follow-up, so a copy that was waiting for another card to open does
            // not happen later.
            guard.action = kNone;
            guard.then = nullptr;
        }
        ImGui::SameLine();
        if (button("Discard Changes")) {
            try {
                // The draft must be dropped before the guard goes on, as the guard looks at the
                // dirty state again. If the service refuses, the exception skips continue_guard
                // and the prompt stays.
                command(HOLVAN_CARD_DISCARD, slot, 0, 0, {}, true, kViewRevision);
                cards[slot].selected = -1;
                continue_guard();
            } catch (const std::exception& e) {
                notice = e.what();
            }
        }
        ImGui::SameLine();
        // Offered only when the card's own file can be written; otherwise Save As remains. The
        // guard goes on only after a successful save.
        if (button("Save and Continue", v.loaded && v.supported && v.writable) && save_now(slot, {})) continue_guard();
        // Only queues the dialog. The prompt stays open until the completion has saved the card
        // and continued the guard.
        if (button("Save As and Continue")) dialogs(slot);
        // continue_guard may have finished the action just now, or moved on to card 2, in which
        // case the prompt stays for that card.
        close_if(guard.action == kNone);
    });
}

void draw_backups(LauncherModel* m) {
    if (!ImGui::CollapsingHeader("Backup locations (required before Save)")) return;
    ImGui::TextWrapped("Choose two folders on distinct local NTFS volumes. Opening cards creates no backups. Existing "
                       "backup versions are verified and reused.");
    for (int which = 0; which < 2; ++which) {
        // Read from the service on each draw while the section is open, so a newly chosen folder
        // shows without a stored copy here.
        const char* where = api && api->backup_location && service ? api->backup_location(service, which) : nullptr;
        ImGui::Text("%s: %s", which == 0 ? "Primary" : "Secondary", where && *where ? where : "Not configured");
        // Both buttons have the same label, so the index keeps their ids apart.
        ImGui::PushID(which);
        if (button("Choose backup folder", true, which == 0 ? "Choose backup folder#1" : "Choose backup folder#2"))
            ui_pick_folder(m, "Memory card backup folder", [which](const char* folder) { set_backup(which, folder); });
        ImGui::PopID();
    }
}

// The circular arrow of "   Refresh", over the button just drawn.
void refresh_glyph() {
    // Reads the rectangle of the last item, so nothing else may be drawn between the button and
    // this call. The label's leading spaces leave the room for the arrow.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float font = ImGui::GetFontSize();
    const float r = 0.27f * font;
    const ImVec2 c(a.x + ImGui::GetStyle().FramePadding.x + r + 1, (a.y + b.y) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    // Angles are in radians and grow clockwise, as y points down. From -2.1 to 2.5 the arc covers
    // about 4.6 of 6.28 and leaves its gap on the left.
    dl->PathArcTo(c, r, -2.1f, 2.5f, 16);
    dl->PathStroke(colour, 0, 1.5f);
    // The arrow head sits where the arc ends; at 2.5 radians the cosine is negative and the sine
    // positive, which is the lower left.
    const ImVec2 tip(c.x + r * std::cos(2.5f), c.y + r * std::sin(2.5f));
    const float h = font * 0.14f;
    dl->AddTriangleFilled(ImVec2(tip.x - h, tip.y - h), ImVec2(tip.x + h, tip.y - h * 0.2f), ImVec2(tip.x, tip.y + h),
                          colour);
}

void block_strip(const cardview::View& v) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // Fifteen squares with 14 gaps of 3 pixels use 42 pixels for gaps. With 342 available each
    // side is (342 - 42) / 15 = 20; the limits keep it between 2 and 22.
    const float side = std::clamp((avail - 42) / 15, 2.0f, 22.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 free_colour = ImGui::GetColorU32(ImGuiCol_FrameBg);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Keeps the tooltips quiet while the mouse is over another window, such as a dialog above the
    // pane.
    const bool window_hovered = ImGui::IsWindowHovered();
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(at.x + i * (side + 3), at.y), b(a.x + side, a.y + side);
        dl->AddRectFilled(a, b, v.used[i] ? IM_COL32(60, 160, 130, 255) : free_colour, 3);
        // The squares are plain drawing, not ImGui items, so hovering is tested by hand. Right and
        // bottom edges are excluded.
        if (window_hovered && mouse.x >= a.x && mouse.x < b.x && mouse.y >= a.y && mouse.y < b.y)
            ImGui::SetTooltip("Block %d: %s", i + 1, v.used[i] ? "Used" : "Free / deleted");
    }
    // Drawing through the draw list does not move the cursor; this reserves the strip's space so
    // the table starts below it.
    ImGui::Dummy(ImVec2(15 * side + 14 * 3, side));
}

void icon_cell(const cardview::Save& s, const ImVec2& at) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + 32, at.y + 32), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
    // A save without icon frames keeps the empty background square.
    if (s.icon.empty()) return;
    const std::vector<uint8_t>& frame = s.icon[icon_frame(s.icon.size(), ImGui::GetTime())];
    for (int p = 0; p < HOLVAN_CARD_ICON_PIXELS; ++p) {
        uint32_t px;
        // Copied as bytes because the frame is a byte vector and need not be aligned for a 32-bit
        // read. The value is used directly as an ImGui colour, whose top byte is alpha in the
        // default packing; fully transparent pixels are skipped.
        std::memcpy(&px, frame.data() + 4 * p, 4);
        if ((px >> 24) == 0) continue;
        // The icon is 16 pixels wide and drawn at double size: pixel 35 is column 3, row 2, so it
        // lands 6 right and 4 down.
        const float x = at.x + 2.0f * float(p % 16), y = at.y + 2.0f * float(p / 16);
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 2, y + 2), px);
    }
}

// The index must refer to an existing save. Name, title and revision are copied, because the view
// may be rebuilt while the prompt is open.
void open_delete_prompt(int slot, int index) {
    const cardview::Save& s = cards[slot].card.saves[size_t(index)];
    delete_prompt.open = true;
    delete_prompt.slot = slot;
    delete_prompt.index = uint64_t(index);
    delete_prompt.revision = cards[slot].revision;
    delete_prompt.file = s.file;
    delete_prompt.title = s.title;
}

void saves_table(int slot) {
    cardview::View& v = cards[slot];
    const bool editable = v.loaded && v.supported;
    const char* copy_caption = slot == 0 ? "Copy to Card 2" : "Copy to Card 1";
    // Leaves one text line under the table for the hint shown on an empty card, but never goes
    // below 90 pixels.
    const float height = std::max(90.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
    if (!ImGui::BeginTable("saves", 3,
                           ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH,
                           ImVec2(0, height)))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38);
    ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
    ImGui::TableHeadersRow();
    // High enough for the 32-pixel icon and for the two text lines of title and file name.
    const float row_h = std::max(36.0f, 2 * ImGui::GetTextLineHeightWithSpacing());
    for (int i = 0; i < int(v.card.saves.size()); ++i) {
        const cardview::Save& s = v.card.saves[size_t(i)];
        ImGui::PushID(i);
        ImGui::TableNextRow(0, row_h);
        ImGui::TableSetColumnIndex(0);
        // Taken before the selectable moves the cursor; the icon is drawn at this spot afterwards,
        // on top of the row highlight.
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##save", v.selected == i,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(0, row_h)))
            v.selected = i;
        // Card numbers count from 1, rows from 0: the third save of card 1 is noted as "save 1:2".
        launcher_debug_note_item(("save " + std::to_string(slot + 1) + ":" + std::to_string(i)).c_str());
        // Attaches to the last item, the row's selectable, so no other widget may come between
        // them.
        if (editable && ImGui::BeginDragDropSource()) {
            const cardview::Drag drag{slot, uint64_t(i), v.revision};
            // ImGui keeps its own copy of the bytes, so the local variable may go out of scope.
            ImGui::SetDragDropPayload(cardview::kDragType, &drag, sizeof drag);
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 18);
            ImGui::TextWrapped("%s", s.title.c_str());
            ImGui::PopTextWrapPos();
            ImGui::Text("Copy %zu block(s)", s.blocks.size());
            ImGui::EndDragDropSource();
        }
        if (ImGui::BeginPopupContextItem("save_actions")) {
            // Opening the menu selects the row first, since copying, exporting and the details
            // dialog all work on the selection.
            v.selected = i;
            if (ImGui::MenuItem(copy_caption, nullptr, false, editable)) copy_selected(slot);
            if (ImGui::MenuItem("Export", nullptr, false, editable)) request_export(slot);
            if (ImGui::MenuItem("Delete from draft", nullptr, false, editable)) open_delete_prompt(slot, i);
            if (ImGui::MenuItem("Details")) {
                details_slot = slot;
                details = true;
            }
            ImGui::EndPopup();
        }
        icon_cell(s, cell);
        ImGui::TableSetColumnIndex(1);
        const float w = ImGui::GetContentRegionAvail().x;
        ImGui::TextUnformatted(fit(s.title, w).c_str());
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(fit(s.file, w).c_str());
        ImGui::PopStyleColor();
        ImGui::TableSetColumnIndex(2);
        ImGui::Text("%d", int(s.blocks.size()));
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

size_t icon_frame(size_t frames, double time) {
    if (frames <= 1) return 0;
    // Two frames change every 0.32 seconds, three or more every 0.22. With 3 frames at 0.5
    // seconds, 0.5 / 0.22 rounds down to 2, so frame 2 shows; at 0.7 the count is 3 and wraps to
    // frame 0. Negative time counts as 0.
    const double period = frames == 2 ? 0.32 : 0.22;
    return size_t(std::floor(std::max(0.0, time) / period)) % frames;
}

std::string fit(const std::string& text, float width) {
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    std::string s = text;
    while (!s.empty()) {
        // Starts at the last byte and steps back over UTF-8 continuation bytes, so each pass
        // removes one whole character. For a two-byte character both bytes go together.
        size_t cut = s.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s.erase(cut);
        const std::string shown = s + "...";
        if (ImGui::CalcTextSize(shown.c_str()).x <= width) return shown;
    }
    // Returned when not even one character fits, although the dots themselves may then be wider
    // than the given width.
    return "...";
}

void pane(LauncherModel*, int slot, const ImVec2& size) {
    if (slot != 0 && slot != 1) return;
    cardview::View& v = cards[slot];
    const bool editable = v.loaded && v.supported;
    const bool selection = cardview::has_selection(v);
    const char* copy_caption = slot == 0 ? "Copy to Card 2" : "Copy to Card 1";
    ImGui::PushID(slot);
    ImGui::BeginChild("card_pane", size, true, ImGuiWindowFlags_NoScrollbar);
    const float width = ImGui::GetContentRegionAvail().x;
    const char* const actions[] = {"Export", "Import", copy_caption, "Delete", "Details"};
    // Worked out before anything is drawn, because the body's height depends on how many rows the
    // buttons below it need.
    const int action_rows = flow_rows(actions, 5, width);

    ImGui::Text("Memory Card %d%s", slot + 1, v.dirty ? "  * Unsaved changes" : "");
    const std::string name = v.path.empty() ? "No card selected" : cardview::utf8_bytes(v.path.filename());
    ImGui::TextUnformatted(fit(name, width).c_str());
    if (!v.path.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", cardview::utf8_bytes(v.path).c_str());

    Flow flow(width);
    flow.place("Open Card");
    if (button("Open Card", true, pane_note("Open Card", slot)))
        pick(cardpicker::Kind::OpenCard, v.path,
             [slot](const std::filesystem::path& file) { request_open(slot, file, nullptr); });
    flow.place("   Refresh");
    // The press is acted on only after the arrow and the tooltip, which both refer to the button
    // as the last item.
    const bool refresh = button("   Refresh", true, pane_note("Refresh", slot));
    refresh_glyph();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read the card again. No backup is created.");
    if (refresh) {
        // A refresh is a guarded open of the card's own path. A clean card is read again at once;
        // with unsaved changes the action waits for the guard prompt.
        guard = Guard{};
        guard.action = kReload;
        guard.slot = slot;
        guard.target = v.path;
        if (!v.dirty) continue_guard();
    }
    flow.place("Save Card");
    if (button("Save Card", v.dirty && v.loaded && v.supported && v.writable, pane_note("Save Card", slot))) {
        save_prompt.open = true;
        save_prompt.slot = slot;
        save_prompt.revision = v.revision;
        // An empty target means the card's own file; clearing it drops a path left by an earlier
        // Save As.
        save_prompt.target.clear();
    }
    flow.place("Save Card As");
    if (button("Save Card As", editable, pane_note("Save Card As", slot))) request_save_as_dialog(slot);

    // The button rows are taken off the remaining height: two rows at 30 reserve 60 pixels. The
    // minimum of 1 matters because ImGui reads 0 or a negative height as a request to fill the
    // space.
    const float body_h =
        std::max(1.0f, ImGui::GetContentRegionAvail().y - float(action_rows) * ImGui::GetFrameHeightWithSpacing());
    ImGui::BeginChild("card_body", ImVec2(0, body_h), false);
    if (!v.unavailable.empty()) {
        ImGui::TextWrapped("Unavailable: %s", v.unavailable.c_str());
    } else if (v.loaded) {
        ImGui::TextColored(v.formatted ? ImVec4(0.35f, 0.85f, 0.55f, 1) : ImVec4(1.0f, 0.4f, 0.35f, 1), "%s",
                           v.formatted ? "Valid card" : "Damaged card");
        ImGui::SameLine(0, 0);
        ImGui::Text(" | %d / 15 blocks free", int(v.free_blocks));
        if (v.read_only) ImGui::TextDisabled("Disk file is read-only: use Save Card As.");
        for (const std::string& line : v.card.errors) ImGui::TextWrapped("%s", line.c_str());
        block_strip(v);
        saves_table(slot);
        if (v.card.saves.empty() && v.formatted)
            ImGui::TextDisabled("No saves. Drop a save from the other card here.");
    }
    ImGui::EndChild();
    // The child window just ended is the last item, so the whole body accepts a drop, even where
    // the table has no rows.
    if (editable && ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(cardview::kDragType))
            accept_drop(p->Data, p->DataSize, slot);
        ImGui::EndDragDropTarget();
    }

    Flow row(width);
    row.place("Export");
    if (button("Export", selection && editable, pane_note("Export", slot))) request_export(slot);
    row.place("Import");
    if (button("Import", editable, pane_note("Import", slot))) request_import_dialog(slot);
    row.place(copy_caption);
    if (button(copy_caption, selection && editable, pane_note(copy_caption, slot))) copy_selected(slot);
    row.place("Delete");
    // The button is enabled only with a selection, which gives open_delete_prompt the valid index
    // it needs.
    if (button("Delete", selection && editable, pane_note("Delete", slot))) open_delete_prompt(slot, v.selected);
    row.place("Details");
    if (button("Details", selection, pane_note("Details", slot))) {
        details_slot = slot;
        details = true;
    }
    ImGui::EndChild();
    ImGui::PopID();
}

void draw(LauncherModel* m) {
    if (!open) return;
    const ImGuiIO& io = ImGui::GetIO();
    // Sizes are given for a 16-pixel font and scale with it: at 24 pixels the factor is 1.5 and
    // the minimum width 930.
    const float s = ImGui::GetFontSize() / 16.0f;
    const ImVec2 max_size(std::max(1.0f, io.DisplaySize.x - 24), std::max(1.0f, io.DisplaySize.y - 24));
    // Capped by the maximum, so a small display cannot make the lower limit exceed the upper one.
    const ImVec2 min_size(std::min(620 * s, max_size.x), std::min(330 * s, max_size.y));
    ImGui::SetNextWindowSizeConstraints(min_size, max_size);
    ImGui::SetNextWindowSize(ImVec2(std::min(1280 * s, max_size.x), std::min(840 * s, max_size.y)),
                             ImGuiCond_Appearing);
    // Also brings the window back when its close button was pressed but the guard kept the manager
    // open.
    if (!ImGui::IsPopupOpen(kWindow)) ImGui::OpenPopup(kWindow);
    bool keep = true;
    if (!ImGui::BeginPopupModal(kWindow, &keep, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
        // The close button makes BeginPopupModal return false with keep cleared. Clean cards close
        // the manager right here; with unsaved changes open stays true, and the next frame shows
        // the window again with the guard prompt.
        if (!keep) {
            guard = Guard{};
            guard.action = kClose;
            continue_guard();
        }
        return;
    }
    ImGui::TextWrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
    draw_backups(m);

    const ImGuiStyle& st = ImGui::GetStyle();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Reserves one line under the panes for the notice.
    const float canvas_h = std::max(70.0f, avail.y - ImGui::GetTextLineHeightWithSpacing() - st.ItemSpacing.y);
    if (ImGui::BeginChild("cards_canvas", ImVec2(avail.x, canvas_h), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        const float inner = ImGui::GetContentRegionAvail().x;
        // Below this width the panes stop shrinking and the canvas scrolls sideways. With scale 1
        // and spacing 8 the canvas is at least 568 wide, which gives two panes of 280.
        const float canvas_w = std::max(560 * s + st.ItemSpacing.x, inner);
        float pane_h = std::max(60.0f, ImGui::GetContentRegionAvail().y);
        // The horizontal scrollbar takes its height from the panes, which would otherwise need
        // vertical scrolling too.
        if (canvas_w > inner) pane_h = std::max(60.0f, pane_h - st.ScrollbarSize);
        const float pane_w = (canvas_w - st.ItemSpacing.x) / 2;
        pane(m, 0, ImVec2(pane_w, pane_h));
        ImGui::SameLine(0, st.ItemSpacing.x);
        pane(m, 1, ImVec2(pane_w, pane_h));
    }
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
    if (!notice.empty()) {
        // Cut to a single line; the full text is in the tooltip.
        ImGui::TextUnformatted(fit(notice, ImGui::GetContentRegionAvail().x).c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", notice.c_str());
    }
    // The dialogs are drawn before the manager's EndPopup, so ImGui nests them above it instead of
    // replacing it.
    draw_details();
    draw_save_prompt();
    draw_delete_prompt();
    draw_guard_prompt();
    // The built-in browser of the manager's dialogs opens over the manager.
    draw_builtin_picker_popup(m, g_th);
    // The guard may have closed the manager during this frame, and the popup has to be closed from
    // inside, before EndPopup.
    if (!open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace card_manager_ui
