// custom_content_view.cpp — the custom-content view and import picker of custom_content_view.h.
#include "launcher/ui/custom_content_view.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_custom_content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"

namespace {

using Provider = HolvanLauncherCCustomContentProvider;
using Entry = HolvanLauncherCCustomContentEntry;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// A button noted for scripts under its label.
bool button(const char* label, const ImVec2& size, bool enabled = true) {
    // ImGui needs each BeginDisabled paired with an EndDisabled, so both test the same flag. A
    // button drawn between them never reports a click, which lets callers act on the result
    // without testing enabled again. The note follows the button at once, while it is still the
    // last item.
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(label, size);
    launcher_debug_note_item(label);
    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

void wrapped(const ImVec4& color, const char* text) {
    // Position 0 wraps at the right edge of the content region. The text goes through "%s" because
    // it often comes from the provider, and a percent sign in it must print as it stands.
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(color, "%s", text);
    ImGui::PopTextWrapPos();
}

// Null or empty music types are skipped before the comparison. Without that test an unset music
// type would match an empty id and send the pick down the music path of content_pick.
bool is_music_type(const LauncherModel* m, const char* id) {
    const auto same = [id](const char* music) { return music && *music && std::strcmp(music, id) == 0; };
    return same(m->custom_music_file_type) || same(m->custom_music_folder_type);
}

// The first type the provider gives with a non-empty identifier and the wanted folder flag.
bool find_type(const LauncherModel* m, int count, bool folder, HolvanLauncherCCustomContentType* out) {
    for (int i = 0; i < count; ++i)
        if (launcher_model_custom_content_type_get(m, i, out) && out->id[0] && (out->folder != 0) == folder) return true;
    return false;
}

void draw_import_buttons(LauncherModel* m) {
    const Provider* p = m->custom_content;
    // Import buttons need all three callbacks. If one is missing the count stays 0 and neither
    // type is looked up, but the Open folder button further down can still appear.
    const int count = p->type_count && p->type_get && p->import_content ? p->type_count(p->user) : 0;
    HolvanLauncherCCustomContentType file{}, folder{};
    const bool has_file = count > 0 && find_type(m, count, false, &file);
    const bool has_folder = count > 0 && find_type(m, count, true, &folder);
    // The pending type, path and name in the model hold one import at a time, so no new pick may
    // start while an import runs, the naming dialog is up or a picker is open.
    const bool enabled = !launcher_model_custom_content_busy(m) && !m->custom_naming_open && !g_picker.is_open;
    const auto import_button = [&](const char* label, float width, const HolvanLauncherCCustomContentType& type) {
        if (button(label, ImVec2(width, 34), enabled)) content_pick(m, type);
        // The hover test refers to the last item, the button just drawn. AllowWhenDisabled keeps
        // the help text reachable while importing is blocked.
        if (type.help[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", type.help);
    };
    if (has_file) import_button(tr("Import..."), 140, file);
    if (has_folder) {
        // SameLine is called only when a button precedes it; otherwise this one would join
        // whatever was drawn above.
        if (has_file) ImGui::SameLine();
        import_button(tr("Import folder..."), 160, folder);
    }
    if (p->open_folder) {
        if (has_file || has_folder) ImGui::SameLine();
        if (button(tr("Open folder"), ImVec2(140, 34))) launcher_model_custom_content_open_folder(m, "");
    }
}

// Covers states 1 to 3: running, done and failed. State 4 is left to draw_review, and other values
// draw nothing. A message in the status takes precedence over the built-in titles.
void draw_status(LauncherModel* m, const LauncherTheme& th) {
    const HolvanLauncherCCustomContentStatus& s = m->custom_status;
    if (s.state < 1 || s.state > 3) return;
    ImGui::Spacing();
    const char* title = s.message[0]                             ? s.message
                        : launcher_model_custom_content_busy(m) ? tr("Importing custom content...")
                        : s.state == 2                           ? tr("Import complete.")
                                                                 : tr("Import failed.");
    wrapped(hvui_vec4(s.state == 1 ? th.accent : s.state == 2 ? th.good : th.warn), title);
    if (s.state == 1) {
        // Negative progress means the amount is unknown, so an empty bar with a text is shown.
        // Otherwise it is a percentage: 45 fills 0.45 of the bar and prints "45%".
        if (s.progress >= 0) {
            char overlay[16];
            std::snprintf(overlay, sizeof overlay, "%d%%", s.progress);
            ImGui::ProgressBar(float(s.progress) / 100.0f, ImVec2(-1, 22), overlay);
        } else {
            ImGui::ProgressBar(0.0f, ImVec2(-1, 22), tr("Working..."));
        }
    }
    if (s.details[0]) wrapped(ImGui::GetStyleColorVec4(ImGuiCol_Text), s.details);
}

// The value buffer is both the current selection and the place where a new one is stored. It
// belongs to the model, so the choice lasts between frames without any state here.
void draw_choice_field(LauncherModel* m, const HolvanLauncherCCustomContentReviewEntry& e, char* value, size_t cap) {
    const float width = std::min(620.0f, ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(2, 0));
    if (ImGui::BeginTable("##review_choice_row", 2, ImGuiTableFlags_None, ImVec2(width, 0))) {
        // The label takes 45% of the row but at most 240 pixels. A 400 pixel row gives it 180; a
        // 620 pixel row would give 279 and is held to 240, leaving the rest to the combo.
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, std::min(width * 0.45f, 240.0f));
        ImGui::TableSetupColumn("##choice", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(e.name[0] ? e.name : e.id);
        ImGui::PopTextWrapPos();
        ImGui::TableNextColumn();
        HolvanLauncherCCustomContentOption option{};
        // Starting from the stored value means that a value matching no option is still shown as
        // it is, instead of as an empty combo.
        std::string preview = value;
        for (int j = 0; j < e.option_count; ++j)
            if (launcher_model_custom_content_option_get(m, e.id, j, &option) && std::strcmp(option.value, value) == 0) {
                preview = option.label[0] ? option.label : option.value;
                break;
            }
        ImGui::SetNextItemWidth(-1);
        if (ImGui::BeginCombo("##review_choice", preview.c_str())) {
            for (int j = 0; j < e.option_count; ++j) {
                if (!launcher_model_custom_content_option_get(m, e.id, j, &option)) continue;
                const bool current = std::strcmp(option.value, value) == 0;
                // Two options may carry the same label, so the index keeps their ImGui ids apart.
                ImGui::PushID(j);
                if (ImGui::Selectable(option.label[0] ? option.label : option.value, current))
                    launcher_text_copy(value, cap, option.value);
                if (current) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::EndTable();
    }
    // Stands outside the if because the style was pushed before BeginTable and must be popped even
    // when the table is not drawn.
    ImGui::PopStyleVar();
}

void draw_review(LauncherModel* m, const LauncherTheme& th) {
    const HolvanLauncherCCustomContentStatus& s = m->custom_status;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(hvui_vec4(th.accent2), "%s", s.message[0] ? s.message : tr("Review your content"));
    wrapped(ImGui::GetStyleColorVec4(ImGuiCol_Text),
            s.details[0] ? s.details : tr("Check the details below, then choose Import."));
    ImGui::Spacing();
    // A null entry array ends the loop before its first pass, whatever the count says.
    for (int i = 0; m->custom_review_entries && i < m->custom_review_count; ++i) {
        const HolvanLauncherCCustomContentReviewEntry& e = m->custom_review_entries[i];
        // Entries and summaries run in parallel: index i in both means the same question. The note
        // is edited in place, so the answers live in the model and not in this view.
        char* value = m->custom_review_summaries[i].note;
        constexpr size_t cap = sizeof m->custom_review_summaries[i].note;
        // Each row reuses the labels ##review_text and ##review_choice; the entry's id scopes them
        // to their row.
        ImGui::PushID(e.id);
        const bool choice = e.kind == 1;
        if (choice) {
            draw_choice_field(m, e, value, cap);
        } else {
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(e.name[0] ? e.name : e.id);
            ImGui::PopTextWrapPos();
            ImGui::SetNextItemWidth(std::min(620.0f, ImGui::GetContentRegionAvail().x));
            ImGui::InputText("##review_text", value, cap);
        }
        if (e.description[0]) wrapped(hvui_vec4(th.text_muted), e.description);
        // Consecutive choices without a description stay close together like a table; text fields
        // and described entries get a gap.
        if (!choice || e.description[0]) ImGui::Spacing();
        ImGui::PopID();
    }
    // draw_custom_content prints this message only when no review is shown, so the form has to
    // print it itself.
    if (m->custom_content_message[0]) {
        wrapped(hvui_vec4(th.warn), m->custom_content_message);
        ImGui::Spacing();
    }
    const bool import = neon_cta("##review_import", tr("Import"), ImVec2(180, 36), m->custom_review_ready != 0, false);
    launcher_debug_note_item("##review_import");
    // Submit and cancel run after the loop, when no entry or note pointer is in use any more, so
    // the model may change the review data in these calls.
    if (import) launcher_model_custom_content_review_submit(m);
    ImGui::SameLine();
    if (button(tr("Cancel"), ImVec2(120, 36))) launcher_model_custom_content_review_cancel(m);
}

void draw_entry(LauncherModel* m, const LauncherTheme& th, const Entry& e) {
    const Provider* p = m->custom_content;
    const char* name = e.name[0] ? e.name : e.id;
    ImGui::TextUnformatted(name);
    if (e.kind[0]) {
        ImGui::SameLine();
        ImGui::TextColored(hvui_vec4(th.text_muted), "(%s)", e.kind);
    }
    if (e.description[0]) wrapped(ImGui::GetStyleColorVec4(ImGuiCol_Text), e.description);
    if (e.note[0]) wrapped(hvui_vec4(e.note_warning ? th.warn : th.text_muted), e.note);
    // An entry with an empty id gets no button, since an empty id is what the general Open folder
    // button passes.
    if (p->open_folder && e.id[0]) {
        // The click is kept and acted on last, so that the note and the hover test both still
        // refer to this button.
        const bool open = ImGui::SmallButton(tr("Open folder"));
        launcher_debug_note_item("Open folder");
        if (e.location[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.location);
        if (open) launcher_model_custom_content_open_folder(m, e.id);
    }
    if (e.warning[0]) {
        ImGui::TextColored(hvui_vec4(th.warn), "%s%s", e.warning, e.warning_details[0] ? " (?)" : "");
        if (e.warning_details[0] && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            // Wraps the tooltip at 32 times the font size, which is 512 pixels for a 16 pixel
            // font.
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
            ImGui::TextUnformatted(e.warning_details);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    if (e.removable && p->remove) {
        const bool busy = launcher_model_custom_content_busy(m) != 0;
        if (busy) ImGui::BeginDisabled();
        const bool ask = ImGui::SmallButton(tr("Remove..."));
        launcher_debug_note_item("Remove...");
        // Disabling ends before the popup code, so a running import greys out this button but not
        // the dialog's own buttons.
        if (busy) ImGui::EndDisabled();
        // Popup ids depend on the ID stack. The title is the same for each entry, but the ids
        // pushed by draw_installed tie the dialog to one entry; opening and drawing must therefore
        // stay in the same ID scope.
        if (ask) ImGui::OpenPopup("Remove content");
        if (ImGui::BeginPopupModal("Remove content", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::Text(tr("Remove %s?"), name);
            ImGui::TextUnformatted(tr("The installed copy will be deleted."));
            if (button(tr("Remove"), ImVec2(0, 0))) {
                // The entry is a local copy in draw_installed, so the pointer holds only for this
                // call. A failure shows the provider's reason, or a general text if it gives none,
                // and the dialog closes either way. The message area is drawn above the list, so
                // the text appears on the next frame.
                if (!p->remove(p->user, &e)) {
                    const char* why = p->last_error ? p->last_error(p->user) : nullptr;
                    launcher_text_copy(m->custom_content_message,
                                       why && *why ? why : tr("Could not remove this pack."));
                }
                ImGui::CloseCurrentPopup();
            }
            ImGui::SameLine();
            if (button(tr("Cancel"), ImVec2(0, 0))) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    }
}

void draw_installed(LauncherModel* m, const LauncherTheme& th) {
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(hvui_vec4(th.accent2), "%s", tr("Installed content"));
    ImGui::Spacing();
    const Provider* p = m->custom_content;
    const int count = p->entry_count(p->user);
    if (count <= 0) {
        ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr("No custom content installed yet."));
        return;
    }
    for (int i = 0; i < count; ++i) {
        Entry e{};
        // The count was read before the loop, and a removal confirmed in draw_entry can shorten
        // the list during it. An index the getter refuses is skipped.
        if (!launcher_model_custom_content_entry_get(m, i, &e)) continue;
        ImGui::PushID(e.id);
        // The index is pushed as well as the id, so entries with equal or empty ids still get
        // separate buttons and dialogs.
        ImGui::PushID(i);
        draw_entry(m, th, e);
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::PopID();
        ImGui::PopID();
    }
}

}  // namespace

std::vector<std::string> content_patterns(const char* list) {
    std::vector<std::string> out;
    const std::string text = list ? list : "";
    size_t start = 0;
    // With " *.zip, ,*.7z" the first piece ends at 6 and yields "*.zip", the blank piece between
    // the commas is dropped, and the last yields "*.7z". The <= lets an empty tail after a final
    // comma pass through harmlessly, and start then moves past the size and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const size_t first = text.find_first_not_of(" \t", start);
        // The search for a non-blank runs on beyond this piece, so a hit at or after end means the
        // piece is blank. Passing the test also proves end is at least 1, which keeps end - 1 from
        // wrapping below.
        if (first != std::string::npos && first < end) {
            const size_t last = text.find_last_not_of(" \t", end - 1);
            out.push_back(text.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return out;
}

std::string content_import_name(const char* path, bool folder) {
    std::filesystem::path p(path ? path : "");
    // "Music/" has no filename part, so its parent "Music" is used. A bare root still has none
    // after this step and falls back to the default name.
    if (!p.has_filename()) p = p.parent_path();
    // A folder keeps its dots, so "My.Pack" stays whole, while a file loses only its last
    // extension: "pack.tar.gz" becomes "pack.tar".
    const std::string name = (folder ? p.filename() : p.stem()).string();
    return name.empty() ? "Custom content" : name;
}

void content_pick(LauncherModel* m, const HolvanLauncherCCustomContentType& type) {
    if (!m) return;
    // The callback runs after the pick, when the caller's type may be gone, as it is a local in
    // draw_import_buttons. It therefore captures copies of the id and flags. The model is captured
    // as a pointer and must outlive the picker.
    const std::string id(type.id, launcher_text_len(type.id, sizeof type.id));
    const bool folder = type.folder != 0;
    const bool music = is_music_type(m, id.c_str());
    PickRequest request;
    request.kind = folder ? 2 : 0;
    request.title = music ? (folder ? "Import music folder" : "Import music pack")
                          : (folder ? "Import custom content folder" : "Import custom content");
    request.filters = content_patterns(std::string(type.patterns, launcher_text_len(type.patterns, sizeof type.patterns)).c_str());
    request.filter_name.assign(type.pattern_label, launcher_text_len(type.pattern_label, sizeof type.pattern_label));
    request.on_done = [m, id, folder, music](const char* path) {
        if (!path || !*path) return;  // cancelled
        // The >= keeps room for the terminator. A longer path is refused rather than cut, because
        // a cut path would name something else.
        if (std::strlen(path) >= sizeof m->custom_pending_path) {
            launcher_text_copy(m->custom_content_message, "The selected path is too long to import.");
            return;
        }
        launcher_text_copy(m->custom_pending_type, id.c_str());
        launcher_text_copy(m->custom_pending_path, path);
        launcher_text_copy(m->custom_pending_name, content_import_name(path, folder).c_str());
        // Clears the message of an earlier attempt so that it does not stand beside the new
        // import.
        m->custom_content_message[0] = '\0';
        // Music goes straight to import under the derived name, and the view is switched first so
        // that its status can be seen. For other types the open naming flag also blocks the import
        // buttons until it is cleared.
        if (music) {
            launcher_model_set_view(m, LAUNCHER_VIEW_CUSTOM_CONTENT);
            launcher_model_custom_content_import(m, m->custom_pending_type, m->custom_pending_path,
                                                 m->custom_pending_name);
        } else {
            m->custom_naming_open = 1;
        }
    };
    ui_pick(m, std::move(request));
}

void draw_custom_content(LauncherModel* m, const LauncherTheme& th) {
    // The drawing functions below use m->custom_content, and draw_installed its entry_count,
    // without checks of their own, so they rely on this return.
    if (!launcher_model_custom_content_available(m)) return;
    const Provider* p = m->custom_content;
    ImGui::TextColored(hvui_vec4(th.accent2), "%s", tr("Custom Content"));
    if (!launcher_text_empty(p->description)) wrapped(ImGui::GetStyleColorVec4(ImGuiCol_Text), p->description);
    ImGui::Spacing();
    draw_import_buttons(m);
    draw_status(m, th);
    if (m->custom_status.state == 4 && launcher_model_custom_content_review_available(m)) {
        draw_review(m, th);
    } else if (m->custom_content_message[0]) {
        ImGui::Spacing();
        wrapped(hvui_vec4(th.warn), m->custom_content_message);
    }
    draw_installed(m, th);
}
