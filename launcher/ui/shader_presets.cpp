// shader_presets.cpp — the shader presets of shader_presets.h.
#include "launcher/ui/shader_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <system_error>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_assets.h"
#include "launcher/ui/launcher_dir_url.h"
#include "launcher/ui/launcher_files.h"
#include "launcher/ui/launcher_pick.h"

namespace fs = std::filesystem;

namespace {

// Keeps the list of shader presets found under assets/shaders and draws the Shader row that picks
// one. draw_shader_row calls refresh_shader_presets on every draw, but the tree is walked again
// only when folders_unchanged sees a changed or too recent folder time. A refresh rebuilds the
// list and s_preset_files together, and both are read by the same index. The stored path is
// matched by resolved file and not by text, so different spellings of one file agree. The shared
// lists have no lock, so their users must stay on one thread.
std::vector<ShaderPresetEntry> g_shader_presets;
// The file each preset names (canonical path, empty when it cannot be resolved), by list index.
std::vector<fs::path> s_preset_files;

// The folders of the last walk with their modification times, to see whether a walk is due.
struct FolderStamp {
    fs::path dir;
    fs::file_time_type time;
};
std::vector<FolderStamp> s_stamps;
// Tells "never walked" from "walked and found no shader folder", since s_stamps is empty in both
// cases.
bool s_scanned = false;
fs::file_time_type s_scan_time;

const fs::path& shader_root() {
    // Resolved at the first call and fixed from then on.
    static const fs::path root = fs::path(asset("assets/shaders"));
    return root;
}

// Looks at each folder name and the file name: "crt/_inc/util.glsl" is hidden, "crt/a_b.glsl" is
// not. The walk still enters such folders and stamps them.
bool hidden_part(const fs::path& rel) {
    for (const fs::path& part : rel) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
    }
    return false;
}

std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// A missing root gives an empty list and no stamps. An error during iteration ends the walk and
// keeps what was found so far; nothing is thrown for it.
std::vector<ShaderPresetEntry> walk(const fs::path& root, std::vector<FolderStamp>* stamps) {
    std::vector<ShaderPresetEntry> list;
    std::error_code ec;
    if (!fs::exists(root, ec) || ec) return list;
    // The iterator does not yield the root itself, so its stamp is added by hand; without it,
    // files added directly there would go unnoticed.
    if (stamps) stamps->push_back({root, fs::last_write_time(root, ec)});
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        // Separate from `ec`, so that one unreadable entry does not end the loop.
        std::error_code tec;
        if (stamps && e.is_directory(tec) && !e.is_symlink(tec)) stamps->push_back({e.path(), e.last_write_time(tec)});
        // A link counts by what it points to: the player may link a preset in from elsewhere.
        const bool regular = e.is_symlink(tec) ? fs::is_regular_file(e.path(), tec) : e.is_regular_file(tec);
        if (!regular) continue;
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".glsl" && ext != ".glslp") continue;
        // Lexically: fs::relative would resolve a linked preset to where its target lives.
        const fs::path rel = e.path().lexically_relative(root);
        if (rel.empty() || hidden_part(rel)) continue;
        list.push_back({shader_preset_name(slashes(rel.generic_string())), slashes((root / rel).generic_string())});
    }
    // Directory order is unspecified; sorting by shown name gives the menu a steady order.
    std::sort(list.begin(), list.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
    return list;
}

fs::path file_of(const fs::path& p) {
    std::error_code ec;
    // canonical follows links and fails for a missing file, so a linked preset equals its target
    // and a dead path becomes empty.
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::path() : c;
}

// The stored shader path resolved once, as given and relative to the assets folder.
struct StoredShader {
    fs::path direct, via_assets;
    explicit StoredShader(const char* stored) {
        if (!stored || !*stored) return;
        direct = file_of(fs::path(stored));
        via_assets = file_of(fs::path(asset(stored)));
    }
    bool names(const fs::path& preset_file) const {
        // The empty check matters: an unresolved preset would otherwise equal an unresolved stored
        // path and be shown as chosen.
        return !preset_file.empty() && (preset_file == direct || preset_file == via_assets);
    }
};

bool folders_unchanged() {
    if (!s_scanned) return false;
    std::error_code ec;
    // The last walk found no folder, so a new one is due once the folder exists.
    if (s_stamps.empty()) return !fs::exists(shader_root(), ec);
    // File systems stamp folders with a coarse clock, so a file added just after the walk may
    // leave its folder's time as the walk saw it: a folder changed shortly before the walk is
    // walked again until its time is safely in the past.
    const fs::file_time_type settled = s_scan_time - std::chrono::seconds(2);
    for (const FolderStamp& s : s_stamps) {
        // Adding, removing or renaming an entry changes its folder's time. Editing a preset's
        // content does not, and the list holds only names and paths. A folder that can no longer
        // be read also calls for a walk.
        const fs::file_time_type t = fs::last_write_time(s.dir, ec);
        if (ec || t != s.time || t >= settled) return false;
    }
    return true;
}

}  // namespace

// "crt/easy-mode_v2.glslp" becomes "Crt Easy Mode V2". A dot counts as an extension only after the
// last slash, so "v1.2/scan" gives "V1.2 Scan". Other letters keep their case.
std::string shader_preset_name(const std::string& relative) {
    std::string s = relative;
    const size_t slash = s.find_last_of('/');
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
    bool word = true;
    for (char& c : s) {
        if (c == '-' || c == '/' || c == '_') c = ' ';
        if (std::isspace(static_cast<unsigned char>(c))) {
            word = true;
        } else if (word) {
            c = char(std::toupper(static_cast<unsigned char>(c)));
            word = false;
        }
    }
    return s;
}

std::vector<ShaderPresetEntry> shader_presets_scan(const fs::path& root) { return walk(root, nullptr); }

void refresh_shader_presets() {
    if (folders_unchanged()) return;
    // Taken before the walk, so a folder changed while it runs counts as too recent and is walked
    // again.
    s_scan_time = fs::file_time_type::clock::now();
    s_stamps.clear();
    g_shader_presets = walk(shader_root(), &s_stamps);
    s_preset_files.clear();
    // Resolved here once, so that drawing need not resolve every preset in each frame.
    for (const ShaderPresetEntry& e : g_shader_presets) s_preset_files.push_back(file_of(fs::path(e.path)));
    s_scanned = true;
}

// Does not refresh. A later refresh may replace the entries, so keep no pointers to them.
const std::vector<ShaderPresetEntry>& shader_presets() { return g_shader_presets; }

bool shader_path_matches(const std::string& preset_path, const char* stored) {
    return StoredShader(stored).names(file_of(fs::path(preset_path)));
}

// "/opt/app/assets/shaders/crt.glsl" with base "/opt/app" gives "assets/shaders/crt.glsl". Without
// a relative form, as between two Windows drives, the path comes back unchanged.
std::string shader_stored_path(const std::string& preset_path, const fs::path& base) {
    std::error_code ec, bec;
    const fs::path from = fs::absolute(fs::path(preset_path), ec).lexically_normal();
    const fs::path to = fs::absolute(base, bec).lexically_normal();
    const fs::path rel = from.lexically_relative(to);
    if (ec || bec || rel.empty()) return preset_path;
    return slashes(rel.generic_string());
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& th) {
    if (!m || !m->shader_offered) return;
    const char* stored = m->settings.shader;
    row_label("Shader", th);
    refresh_shader_presets();
    const StoredShader target(stored);
    const ShaderPresetEntry* current = nullptr;
    for (size_t i = 0; i < g_shader_presets.size() && !current; ++i)
        if (target.names(s_preset_files[i])) current = &g_shader_presets[i];
    // "Custom" stands for a stored path that matches no listed preset.
    const char* caption = current ? current->name.c_str() : launcher_i18n_text(stored[0] ? "Custom" : "None");
    const float gap = th.space_sm > 0 ? th.space_sm : 8.0f;
    // Leaves room for the three buttons and their gaps: of 600 px with a gap of 8, 600 - 214 - 24
    // = 362 remain for the combo.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - (78 + 72 + 64) - 3 * gap));
    const bool open = ImGui::BeginCombo("##shader_preset", caption);
    launcher_debug_note_item("##shader_preset");
    if (!open && stored[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", stored);
    if (open) {
        // May rebuild the list, which would leave `current` and `caption` dangling; neither is
        // used from here on.
        refresh_shader_presets();
        if (ImGui::Selectable(launcher_i18n_text("None"), !stored[0])) launcher_model_clear_shader_path(m);
        launcher_debug_note_item("None");
        bool any = false;
        for (size_t i = 0; i < g_shader_presets.size(); ++i) {
            const ShaderPresetEntry& e = g_shader_presets[i];
            // A link and its target can both be marked, while the caption shows the first match.
            const bool on = target.names(s_preset_files[i]);
            any = any || on;
            // Names can repeat, as "a-b.glsl" and "a_b.glsl" both read "A B", so the index makes
            // the ID.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(e.name.c_str(), on)) {
                std::error_code ec;
                const fs::path cwd = fs::current_path(ec);
                // Stored relative to the working directory if that is known. The temporary string
                // lives until the call returns.
                launcher_model_set_shader_path(m, ec ? e.path.c_str() : shader_stored_path(e.path, cwd).c_str());
            }
            launcher_debug_note_item(e.name.c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.path.c_str());
            ImGui::PopID();
        }
        // Shows the unlisted choice as selected without letting it be clicked.
        if (stored[0] && !any) {
            ImGui::BeginDisabled();
            ImGui::Selectable(launcher_i18n_text("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine(0, gap);
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char* path) {
                         if (path && *path) launcher_model_set_shader_path(m, path);
                     });
    launcher_debug_note_item("Browse##shader");
    ImGui::SameLine(0, gap);
    if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72, 30))) {
        std::error_code ec;
        // Creates the folder first, so there is something to open before any preset was added; if
        // no URL can be made, nothing opens.
        fs::create_directories(shader_root(), ec);
        std::string url, err;
        if (launcher_directory_url(shader_root().string().c_str(), url, err)) launcher_open_url(url.c_str());
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open assets/shaders to add presets.");
    ImGui::SameLine(0, gap);
    if (!stored[0]) ImGui::BeginDisabled();
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
    if (!stored[0]) ImGui::EndDisabled();
}
