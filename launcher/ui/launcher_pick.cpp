// launcher_pick.cpp — pick routing and the built-in file browser of launcher_pick.h.
#include "launcher/ui/launcher_pick.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/launcher_dir_url.h"
#include "launcher/ui/launcher_files.h"
#include "runtime/config/env/env_record.h"

namespace fs = std::filesystem;

// A pick request goes to the desktop dialog or, when that is missing or returns neither a path nor
// a cancel, becomes the one shared browser state, g_picker. Opening the browser fills that state
// and settles a starting folder; each drawn frame then applies the folder field and buttons,
// brings the cached rows up to date, and handles row clicks before Confirm and Cancel. Both
// endings leave through builtin_picker_finish, which resets the state before it runs the callback.
// The listing and matching helpers read kind and filters from g_picker rather than from arguments,
// so those must be set before either is called.
char g_pick_buf[512];
bool g_native_picker_failed;
BuiltinPicker g_picker;

PickRequest::PickRequest(PickRequest&& o) noexcept
    : kind(o.kind),
      title(std::move(o.title)),
      filters(std::move(o.filters)),
      filter_name(std::move(o.filter_name)),
      start_path(std::move(o.start_path)),
      embedded(o.embedded),
      on_done(std::move(o.on_done)) {
    // The standard leaves moved-from strings, vectors and functions with unspecified contents.
    // Clearing them gives the source no text, no filters and no callback that could run a second
    // time.
    o.title.clear();
    o.filters.clear();
    o.filter_name.clear();
    o.start_path.clear();
    o.on_done = nullptr;
}

// Destroys and rebuilds the object in place, so the member list lives in the move constructor
// alone. This relies on that constructor being noexcept: a throw in between would leave a
// destroyed object behind.
PickRequest& PickRequest::operator=(PickRequest&& o) noexcept {
    // On self-assignment the destructor would wipe the very members about to be moved.
    if (this != &o) {
        this->~PickRequest();
        new (this) PickRequest(std::move(o));
    }
    return *this;
}

namespace {

constexpr auto kRelistEvery = std::chrono::milliseconds(250);

// Copies at most size - 1 bytes and always terminates: a 96-byte title keeps up to 95 bytes, fewer
// if a character would be split. The size must be at least 1, since size - 1 wraps around at zero.
void copy_cut(char* out, size_t size, const std::string& text) {
    const std::string cut = launcher_utf8_cut(text, size - 1);
    std::memcpy(out, cut.data(), cut.size());
    out[cut.size()] = 0;
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing; a
// symbolic link is judged by its target.
bool is_regular(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(launcher_path_from_utf8(path), ec);
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(launcher_path_from_utf8(path), ec);
}

std::string lower(std::string s) {
    // The cast matters for UTF-8 names: passing a negative char to tolower is undefined.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string file_name(const std::string& path) { return launcher_directory_utf8_bytes(launcher_path_from_utf8(path).filename()); }

// Gives raw clock ticks, good only for comparing with an earlier value. A failure is -1, which
// equals itself on the next frame, so an unreadable folder is also retried at the timed pace and
// not on each frame.
long long folder_mtime(const char* folder) {
    std::error_code ec;
    const auto t = fs::last_write_time(launcher_path_from_utf8(folder), ec);
    return ec ? -1 : static_cast<long long>(t.time_since_epoch().count());
}

void refresh_listing(BuiltinPicker& p) {
    const auto now = std::chrono::steady_clock::now();
    // Read before the listing: a change made while the folder is being read then shows up as a
    // different time on a later frame. Read afterwards, it could hide that change.
    const long long mtime = folder_mtime(p.folder);
    // The rows are kept only if all three tests hold. With the same folder and time, a frame 100
    // ms after the last read returns here, while one at 250 ms rereads because the comparison is
    // strict.
    if (p.listed_folder == p.folder && mtime == p.listed_mtime && now - p.listed_at < kRelistEvery) return;
    // A message about the folder shown before belongs to it: another folder starts without one.
    if (p.listed_folder != p.folder) p.message[0] = 0;
    p.entries = builtin_picker_list(p.folder, &p.listed_ok);
    p.labels.clear();
    p.labels.reserve(p.entries.size());
    for (const PickerEntry& e : p.entries) {
        const std::string name = file_name(e.path);
        // ImGui shows the text before "##" but builds the row's identity from the whole label. A
        // folder /data/games gives "[Folder] games##/data/games", so rows that read alike still
        // have distinct identities.
        p.labels.push_back((e.is_dir ? "[Folder] " + name : name) + "##" + e.path);
    }
    p.listed_folder = p.folder;
    p.listed_mtime = mtime;
    p.listed_at = now;
}

const char* tr(const char* t) { return launcher_i18n_text(t); }

ImVec4 col(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

bool button(const char* label, const ImVec2& size) {
    const bool pressed = ImGui::Button(label, size);
    launcher_debug_note_item(label);
    return pressed;
}

void set_message(const char* text) { copy_cut(g_picker.message, sizeof g_picker.message, text); }

void finish_from(bool in_popup, const std::string& result) {
    if (in_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(result.c_str());
}

// Checks what the browser currently holds and either finishes the pick or sets a message and
// leaves the browser open. A folder pick uses the folder text, the other kinds use the selection
// field.
void confirm(bool in_popup) {
    BuiltinPicker& p = g_picker;
    std::error_code ec;
    if (p.kind == 2) {
        if (is_folder(p.folder)) finish_from(in_popup, p.folder);
        else set_message("Open an existing folder first.");
        return;
    }
    // Any kind other than 1 and 2 is handled as an open request here.
    if (p.kind != 1) {
        // An open request takes the field as a path as it stands: a bare name is relative to the
        // working folder.
        const std::string sel = p.selection;
        // The filter is tested again because the field can be typed by hand, not only filled from
        // the filtered rows.
        if (is_regular(sel) && builtin_picker_matches(sel)) {
            finish_from(in_popup, sel);
            return;
        }
        if (!p.filter_label.empty()) set_message(("Select an existing file matching: " + p.filter_label).c_str());
        else set_message("Select an existing file of the right type.");
        return;
    }
    const std::string sel = p.selection;
    fs::path path = launcher_path_from_utf8(sel);
    // A path ending in a separator, such as "/games/", has no file name and is refused along with
    // the empty field.
    if (sel.empty() || !path.has_filename()) {
        set_message("Type a file name to save as.");
        return;
    }
    // A bare name lands in the listed folder; joining keeps a path that is already absolute.
    if (!(path.has_root_name() && path.has_root_directory())) path = launcher_path_from_utf8(p.folder) / path;
    const fs::path parent = path.has_parent_path() ? path.parent_path() : launcher_path_from_utf8(p.folder);
    // A save may name a new file but not a new folder; nothing is created here.
    if (!fs::is_directory(parent, ec)) {
        set_message("That folder does not exist.");
        return;
    }
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // existing name.
    const bool exists = fs::exists(fs::symlink_status(path, ec)) && !ec;
    // The first press on an existing name only arms and returns; the next press finds the flag set
    // and falls through to the finish.
    if (exists && !p.overwrite_armed) {
        p.overwrite_armed = true;
        set_message("That file already exists. Press Overwrite to replace it.");
        return;
    }
    finish_from(in_popup, launcher_directory_utf8_bytes(path));
}

}  // namespace

std::vector<PickerEntry> builtin_picker_list(const char* folder, bool* opened) {
    std::vector<PickerEntry> out;
    std::error_code ec;
    fs::directory_iterator it(launcher_path_from_utf8(folder), fs::directory_options::skip_permission_denied, ec);
    if (opened) *opened = !ec;
    if (ec) return out;
    const bool folders_only = g_picker.kind == 2;
    // An error part-way through ends the loop but keeps the rows gathered so far, and `opened`
    // stays true because it reports only the opening.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code tec;
        fs::file_status st = it->symlink_status(tec);
        // Links, and entries whose type the first query cannot tell, are asked again by target, so
        // a link to a folder can be entered like one. An entry that fails the query is skipped
        // alone.
        if (tec || fs::is_symlink(st) || st.type() == fs::file_type::unknown) st = it->status(tec);
        if (tec) continue;
        PickerEntry e;
        e.path = launcher_directory_utf8_bytes(it->path());
        e.is_dir = fs::is_directory(st);
        if (folders_only && !e.is_dir) continue;
        // Folders bypass the filter, otherwise a "*.cue" request could not be navigated.
        if (!e.is_dir && !builtin_picker_matches(e.path)) continue;
        out.push_back(std::move(e));
    }
    // Sort keys made once per entry: folders first, then the name ignoring ASCII case, then the
    // exact name, so names equal but for case keep one order from frame to frame.
    struct Keyed {
        std::string lower, name;
        size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        std::string name = file_name(out[i].path);
        // Braced initialisers are evaluated left to right, so the lowered copy is made before the
        // name is moved away. Swapping the two fields of Keyed would break that.
        keys.push_back({lower(name), std::move(name), i});
    }
    // The comparison looks into `out` by index, so `out` must stay untouched until the sort ends;
    // its entries are moved only afterwards. A folder "b" with files "A.cue" and "a.bin" comes out
    // as b, a.bin, A.cue.
    std::sort(keys.begin(), keys.end(), [&](const Keyed& a, const Keyed& b) {
        const bool da = out[a.index].is_dir, db = out[b.index].is_dir;
        if (da != db) return da;
        if (a.lower != b.lower) return a.lower < b.lower;
        return a.name < b.name;
    });
    std::vector<PickerEntry> sorted;
    sorted.reserve(out.size());
    for (const Keyed& k : keys) sorted.push_back(std::move(out[k.index]));
    return sorted;
}

// A pattern matches as a suffix if it starts with '*', else as the whole file name, ignoring case.
// "*.cue" against "Disc.CUE" compares the last four characters of "disc.cue" with ".cue". A '*'
// anywhere but in front is an ordinary character.
bool builtin_picker_matches(const std::string& path) {
    if (g_picker.filters.empty()) return true;
    const std::string name = lower(file_name(path));
    for (const std::string& f : g_picker.filters) {
        const std::string p = lower(f);
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p[0] == '*') {
            const std::string rest = p.substr(1);
            // The length test comes first, as the unsigned subtraction would wrap for a name
            // shorter than the suffix.
            if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
                return true;
        }
        if (name == p) return true;
    }
    return false;
}

// The callback is taken out and the state reset before the call, so a callback that opens another
// browser does not have it wiped on return. `result` must not point into g_picker, whose buffers
// are overwritten before the callback reads it.
void builtin_picker_finish(const char* result) {
    PickDone done = std::move(g_picker.on_done);
    g_picker = BuiltinPicker{};
    if (done) done(result);
}

void open_builtin_picker(const LauncherModel* m, PickRequest request) {
    g_picker = BuiltinPicker{};  // a callback of an unfinished opening goes without being called
    BuiltinPicker& p = g_picker;
    p.is_open = true;
    p.kind = request.kind;
    p.embedded = request.embedded;
    // Kind and filters go in before the start path is examined below, because
    // builtin_picker_matches reads them from g_picker.
    p.filters = std::move(request.filters);
    std::vector<const char*> pats;
    for (const std::string& f : p.filters) pats.push_back(f.c_str());
    p.filter_label = launcher_picker_filter_caption(request.filter_name.c_str(), pats.empty() ? nullptr : pats.data(),
                                                    int(pats.size()));
    p.on_done = std::move(request.on_done);
    const char* fallback = request.kind == 2 ? "Select folder" : request.kind == 1 ? "Save file" : "Select file";
    copy_cut(p.title, sizeof p.title, request.title.empty() ? fallback : request.title);

    // Candidates in order: the request's own path, the model's medium, the folder holding the
    // AppImage, the home folder, the working folder.
    std::string start;
    std::error_code ec;
    if (!request.start_path.empty() && (is_regular(request.start_path) || is_folder(request.start_path)))
        start = request.start_path;
    else if (m && is_regular(m->media_path))
        start = m->media_path;
    else if (const char* app = vessik_env_record().launcher.holvan_appimage_path.value_or(nullptr);
             app && is_folder(launcher_directory_utf8_bytes(launcher_path_from_utf8(app).parent_path())))
        start = launcher_directory_utf8_bytes(launcher_path_from_utf8(app).parent_path());
    else if (const char* home = vessik_env_record().system.home.text)
        start = home;
    else
        start = launcher_directory_utf8_bytes(fs::current_path(ec));
    // A file as start is split in two: "/games/a.cue" opens "/games" and, if the filter takes it,
    // also fills the selection.
    if (is_regular(start)) {
        // The disc the launcher holds is offered as the file only where it is one the picker takes.
        if (p.kind != 2 && builtin_picker_matches(start)) copy_cut(p.selection, sizeof p.selection, start);
        start = launcher_directory_utf8_bytes(launcher_path_from_utf8(start).parent_path());
    }
    // Catches a start that is no folder, such as the empty parent of a bare "a.cue" or a home path
    // that does not exist.
    if (!is_folder(start)) start = launcher_directory_utf8_bytes(fs::current_path(ec));
    copy_cut(p.folder, sizeof p.folder, start);
    p.focus_file = true;
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme* th, bool in_popup) {
    BuiltinPicker& p = g_picker;
    if (!p.is_open || !th) return;
    ImGui::TextColored(col(th->accent), "%s", p.title);
    ImGui::TextColored(col(th->text_muted), "%s", "Built-in browser (no desktop file-picker service required)");
    if (!p.filter_label.empty()) ImGui::TextColored(col(th->text_muted), "Showing: %s", p.filter_label.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    // Enter only decides the message; the rows follow p.folder itself through refresh_listing
    // below.
    if (ImGui::InputText("##builtin_picker_directory", p.folder, sizeof p.folder, ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_folder(p.folder)) p.message[0] = 0;
        else set_message("That folder does not exist or cannot be opened.");
    }
    launcher_debug_note_item("##builtin_picker_directory");
    if (button("Up", ImVec2(82, 30))) {
        const std::string parent = launcher_directory_utf8_bytes(launcher_path_from_utf8(p.folder).parent_path());
        // A relative "games" has an empty parent, so Up leaves the folder as it is.
        if (!parent.empty()) {
            copy_cut(p.folder, sizeof p.folder, parent);
            p.selection[0] = p.message[0] = 0;
        }
    }
    ImGui::SameLine();
    if (button("Home", ImVec2(82, 30))) {
        if (const char* home = vessik_env_record().system.home.text) {
            copy_cut(p.folder, sizeof p.folder, home);
            p.selection[0] = p.message[0] = 0;
        }
    }

    // Runs after the field and buttons, so a folder changed there is listed in the same frame.
    refresh_listing(p);
    // A clicked folder is applied after the row loop, and its rows appear with the refresh of the
    // next frame.
    std::string click_folder;
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(-1, 300), true);
    // Only the rows in view are drawn: a folder of thousands of files stays one frame's work.
    ImGuiListClipper clipper;
    // The clipper assumes rows of equal height, which one Selectable per entry gives. Entries and
    // labels share one index and must be rebuilt together.
    clipper.Begin(int(p.entries.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const PickerEntry& e = p.entries[size_t(i)];
            const bool selected = !e.is_dir && e.path == p.selection;
            if (ImGui::Selectable(p.labels[size_t(i)].c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                if (e.is_dir) {
                    click_folder = e.path;
                } else {
                    copy_cut(p.selection, sizeof p.selection, e.path);
                    p.message[0] = 0;
                }
            }
        }
    }
    ImGui::EndChild();
    if (!click_folder.empty()) {
        copy_cut(p.folder, sizeof p.folder, click_folder);
        p.selection[0] = p.message[0] = 0;
    }

    if (p.kind != 2) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(p.kind == 1 ? "Save as" : "File");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        // The focus call targets the next widget, so it has to precede the field. It happens once
        // per opening, or the field would take the keyboard back on each frame.
        if (p.focus_file) {
            ImGui::SetKeyboardFocusHere();
            p.focus_file = false;
        }
        // Typing in the name withdraws a pending overwrite, so an existing file under the typed
        // name is asked about first.
        if (ImGui::InputText("##builtin_picker_selected", p.selection, sizeof p.selection)) p.overwrite_armed = false;
        launcher_debug_note_item("##builtin_picker_selected");
    }
    // The last refusal, else why the listing is empty; wrapped, so that a long one is read whole.
    if (const char* note = p.message[0] ? p.message : !p.listed_ok ? "Unable to open this folder." : nullptr) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(th->warn));
        ImGui::TextWrapped("%s", note);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 6));
    const char* caption = p.kind == 2   ? "Use this folder"
                          : p.kind == 1 ? (p.overwrite_armed ? "Overwrite" : "Save here")
                                        : "Use selected file";
    const bool ok = ImGui::Button(caption, ImVec2(180, 34));
    // Noted under a fixed name because the caption changes with the kind and the overwrite state.
    launcher_debug_note_item("##builtin_picker_confirm");
    ImGui::SameLine();
    const bool cancel = button(tr("Cancel"), ImVec2(110, 34));
    // Acted on last: finishing resets g_picker, which `p` refers to, so drawing after it would
    // show blank state.
    if (ok) {
        confirm(in_popup);
    } else if (cancel) {
        if (in_popup) ImGui::CloseCurrentPopup();
        builtin_picker_finish(nullptr);
    }
}

void draw_builtin_picker_popup(LauncherModel* m, const LauncherTheme* th) {
    if (!g_picker.is_open || g_picker.embedded) return;
    const char* id = "##builtin_picker_modal";
    // Opened once and then left alone. The check, the opening and BeginPopupModal must run under
    // the same ImGui ID stack, since the name is resolved against it.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The half pivot centres the window on the point: a 1280x720 viewport at the origin gives
    // (640, 360).
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
    if (ImGui::BeginPopupModal(id, nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings)) {
        draw_builtin_rom_picker_contents(m, th, true);
        ImGui::EndPopup();
    }
}

void ui_pick(LauncherModel* m, PickRequest request) {
    if (launcher_native_file_picker_available()) {
        // The patterns are borrowed pointers into request.filters, so the request stays unmoved
        // until the dialog has returned.
        std::vector<const char*> pats;
        for (const std::string& f : request.filters) pats.push_back(f.c_str());
        const char* const* arr = pats.empty() ? nullptr : pats.data();
        const char* title = request.title.empty() ? nullptr : request.title.c_str();
        const char* name = request.filter_name.empty() ? nullptr : request.filter_name.c_str();
        const char* start = request.start_path.empty() ? nullptr : request.start_path.c_str();
        // Stays -1 for a kind none of the branches handles, which sends the request on to the
        // browser.
        int r = -1;
        if (request.kind == 0)
            r = launcher_try_pick_file(title, arr, int(pats.size()), name, g_pick_buf, sizeof g_pick_buf);
        else if (request.kind == 1)
            r = launcher_try_pick_save_file(title, arr, int(pats.size()), name, g_pick_buf, sizeof g_pick_buf);
        else if (request.kind == 2)
            r = launcher_try_pick_folder_in(title, start, g_pick_buf, sizeof g_pick_buf);
        if (r == 1 || r == 0) {
            // The path sits in the shared g_pick_buf, which the next desktop pick writes over, so
            // a callback that needs it later must copy it.
            if (request.on_done) request.on_done(r == 1 ? g_pick_buf : nullptr);
            return;
        }
        // Reached only when a dialog was available and returned neither 1 nor 0; with no dialog
        // available the flag is left as it was.
        g_native_picker_failed = true;
    }
    open_builtin_picker(m, std::move(request));
}

// Null texts are skipped because building a std::string from null is undefined; an absent title
// then gets its default later.
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> filters, const char* filter_name,
                  PickDone done) {
    PickRequest r;
    r.kind = 0;
    if (title) r.title = title;
    r.filters = std::move(filters);
    if (filter_name) r.filter_name = filter_name;
    r.on_done = std::move(done);
    ui_pick(m, std::move(r));
}

void ui_pick_save_file(LauncherModel* m, const char* title, std::vector<std::string> filters,
                       const char* filter_name, PickDone done) {
    PickRequest r;
    r.kind = 1;
    if (title) r.title = title;
    r.filters = std::move(filters);
    if (filter_name) r.filter_name = filter_name;
    r.on_done = std::move(done);
    ui_pick(m, std::move(r));
}

// Sets no start path, so the desktop dialog receives null and the browser works through its own
// candidates.
void ui_pick_folder(LauncherModel* m, const char* title, PickDone done) {
    PickRequest r;
    r.kind = 2;
    if (title) r.title = title;
    r.on_done = std::move(done);
    ui_pick(m, std::move(r));
}

// The callback is left empty for the caller to set before ui_pick; without one the result is
// dropped.
PickRequest rom_pick_request(const LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* filter_name, bool embedded) {
    PickRequest r;
    r.kind = 0;
    r.title = title && *title ? title : "Select game file";
    if (patterns)
        for (int i = 0; i < count; ++i)
            if (patterns[i]) r.filters.emplace_back(patterns[i]);
    if (filter_name) r.filter_name = filter_name;
    if (m && is_regular(m->media_path)) r.start_path = m->media_path;
    else if (const char* hint = vessik_env_record().launcher.holvan_disc_hint.text; hint && is_regular(hint))
        r.start_path = hint;
    r.embedded = embedded;
    return r;
}
