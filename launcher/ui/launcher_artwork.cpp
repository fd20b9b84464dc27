// launcher_artwork.cpp — the art area of launcher_artwork.h.
#include "launcher/ui/launcher_artwork.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "launcher/cover/launcher_cover.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/ui/hvui_kit.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

// Shows the cover art of the selected disc and offers to download a cover when there is none. Each
// frame draw_artwork_gallery compares the disc serial with the cached one and, on a change, scans
// that serial's folder and loads its pictures; g_boxart is the single picture used when the folder
// gives none. draw_cover_controls runs after the gallery, since it places its status line by the
// last item drawn and looks at the textures just loaded. A finished download comes back through
// cover_show into g_boxart. All state is global and lasts until launcher_artwork_release.
LauncherTexture g_boxart = {0, 0, 0};

namespace {

// Both limits are inclusive: a file of exactly 33554432 bytes is accepted, and two 4096 x 4096
// pictures (16777216 pixels each) exactly fill the pixel budget.
constexpr uintmax_t kMaxFileBytes = 33554432;
constexpr int64_t kMaxTotalPixels = 33554432;
constexpr double kLineSeconds = 8.0;

// index counts into textures, not paths: a file that fails to load or exceeds the pixel budget
// stays in paths without a texture, so the two lists may differ in length.
struct Gallery {
    std::string key;
    std::vector<fs::path> paths;
    std::vector<LauncherTexture> textures;
    uint64_t index = 0;
    bool open = false;
    bool built = false;
};

Gallery g_artwork;
// -1 means not asked yet, 0 no download tool, 1 tool present.
int g_cover_tool = -1;
std::string g_cover_path;
char g_cover_line[200];
double g_cover_line_until;

// The key becomes a folder name under the artwork root. Allowing only ASCII letters, digits, '-',
// '.' and '_', with no leading dot, keeps out separators and "..", so the scan cannot leave the
// root.
bool key_ok(const std::string& key) {
    if (key.empty() || key.size() > 64 || key[0] == '.') return false;
    for (const char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128) && c != '-' &&
            c != '.' && c != '_')
            return false;
    return true;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched
// and the locale plays no part.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Compares as unsigned bytes; when one string is a prefix of the other, the shorter sorts first
// ("ab" before "abc").
bool bytes_less(const std::string& a, const std::string& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}

fs::path artwork_root(const LauncherModel* m) {
    if (m && m->artwork_dir && m->artwork_dir[0]) return platform_path_from_utf8(m->artwork_dir);
    return (platform_executable_dir() / "assets").lexically_normal() / "artwork";
}

// Leaves key and built alone; rebuild sets them right after, and launcher_artwork_release resets
// them itself.
void free_gallery() {
    for (LauncherTexture& t : g_artwork.textures) launcher_texture_free(&t);
    g_artwork.textures.clear();
    g_artwork.paths.clear();
    g_artwork.index = 0;
    g_artwork.open = false;
}

// Runs every frame but returns early while the serial is unchanged, even if the folder held
// nothing. Files added to the folder later are therefore picked up only after a serial change or
// launcher_artwork_release.
void rebuild(const LauncherModel* m) {
    const std::string serial = m ? m->disc_serial : "";
    if (g_artwork.built && serial == g_artwork.key) return;
    free_gallery();
    g_artwork.key = serial;
    g_artwork.built = true;
    g_artwork.paths = launcher_artwork::scan(artwork_root(m), serial);
    int64_t total = 0;
    for (const fs::path& p : g_artwork.paths) {
        LauncherTexture t;
        launcher_texture_load(&t, platform_path_to_utf8(p).c_str());
        if (!t.id) continue;
        const int64_t px = static_cast<int64_t>(t.width) * t.height;
        // Skips the picture instead of ending the loop, so a smaller one further on can still fit.
        // With 30000000 pixels loaded, one of 4000000 is dropped, while a following one of 2000000
        // is kept.
        if (total + px > kMaxTotalPixels) {
            launcher_texture_free(&t);
            continue;
        }
        total += px;
        g_artwork.textures.push_back(t);
    }
}

const char* tr(const char* key) { return launcher_i18n_text(key); }

ImTextureID tex_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// Keeps the aspect ratio by taking the smaller scale, and enlarges small pictures too. A 600 x 800
// picture in a 300 x 300 area gets min(0.375, 0.5) and becomes 225 x 300. The size check avoids
// dividing by zero.
ImVec2 fit(const LauncherTexture& t, float max_w, float max_h) {
    if (t.width <= 0 || t.height <= 0 || max_h <= 0) return ImVec2(0, 0);
    const float s = std::min(max_h / t.height, max_w / t.width);
    return ImVec2(t.width * s, t.height * s);
}

void set_line(int state) {
    std::snprintf(g_cover_line, sizeof g_cover_line, "%s", tr(launcher_cover_state_text(state)));
    g_cover_line_until = ImGui::GetTime() + kLineSeconds;
}

// The file name is appended without a separator, so the user directory has to end in one. An empty
// result means the folder is unknown, which disables the download button.
std::string cover_path_of(const LauncherModel* m) {
    const char* dir = m ? launcher_model_user_dir(m) : nullptr;
    return dir && dir[0] ? std::string(dir) + "launcher-cover.jpg" : std::string();
}

}  // namespace

namespace launcher_artwork {

std::string utf8_bytes(const fs::path& path) { return platform_path_to_utf8(path); }

// Lower ranks sort first. The tests run in order over the whole file name, so "front_back.png" is
// ranked 0 as a front. Names under four characters cannot contain any of the words.
int rank(const fs::path& path) {
    const std::string name = lower(utf8_bytes(path.filename()));
    if (name.size() < 4) return 3;
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

// Returns an empty list for a refused key or a folder that cannot be opened. The error_code
// overloads keep file system failures from throwing into the draw code.
std::vector<fs::path> scan(const fs::path& folder, const std::string& key) {
    std::vector<fs::path> out;
    if (!key_ok(key)) return out;
    std::error_code ec;
    const fs::path dir = fs::absolute(folder / key, ec).lexically_normal();
    if (ec) return out;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        // A separate error code for each entry, so one unreadable file is skipped without ending
        // the scan through ec.
        std::error_code fe;
        // The link test is needed because is_regular_file follows links and would accept a link to
        // a file elsewhere.
        if (e.is_symlink(fe) || fe || !e.is_regular_file(fe) || fe) continue;
        const std::string ext = lower(utf8_bytes(e.path().extension()));
        if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".tga") continue;
        const uintmax_t size = e.file_size(fe);
        if (fe || size > kMaxFileBytes) continue;
        out.push_back(e.path());
    }
    // Directory order is unspecified, so the rank and then the name bytes give the gallery a fixed
    // order.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        const int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        return bytes_less(utf8_bytes(a), utf8_bytes(b));
    });
    return out;
}

}  // namespace launcher_artwork

void draw_artwork_gallery(const LauncherModel* m, float height, float width) {
    rebuild(m);
    const size_t count = g_artwork.textures.size();
    const LauncherTexture* pic = count ? &g_artwork.textures[g_artwork.index % count] : (g_boxart.id ? &g_boxart : nullptr);
    if (!pic) {
        hero_boxart_centered(LauncherTexture{0, 0, 0}, height, width);
        ImGui::TextDisabled("%s", tr("No readable cover images in this folder."));
        return;
    }
    const float frame = ImGui::GetFrameHeight();
    // Space is taken on both sides so that the picture stays centred between the arrows: with a
    // width of 300 and a frame of 20, each side takes 24 and 252 remain.
    const float m_side = count > 1 ? frame + 4.0f : 0.0f;
    const ImVec2 box = ImGui::GetCursorScreenPos();
    const float usable = std::max(1.0f, width - 2 * m_side);
    const ImVec2 sz = fit(*pic, usable, height);
    const ImVec2 at(box.x + m_side + (usable - sz.x) * 0.5f, box.y);
    ImGui::SetCursorScreenPos(at);
    ImGui::Image(tex_id(*pic), sz, ImVec2(0, 0), ImVec2(1, 1));
    // Going back to the picture's corner lays the invisible button over it, since an ImGui image
    // takes no clicks itself.
    ImGui::SetCursorScreenPos(at);
    if (ImGui::InvisibleButton("##enlarge_cover", ImVec2(std::max(1.0f, sz.x), std::max(1.0f, sz.y)))) {
        g_artwork.open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Click to enlarge"));
    // Remembers the position below the picture, because placing the arrows moves the cursor.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    if (count > 1) {
        ImGui::SetCursorScreenPos(ImVec2(box.x, box.y + height * 0.5f));
        // Adding count before subtracting keeps the unsigned index from wrapping below zero: from
        // 0 with three pictures it goes to 2.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g_artwork.index = (g_artwork.index + count - 1) % count;
        ImGui::SetCursorScreenPos(ImVec2(box.x + width - frame, box.y + height * 0.5f));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_artwork.index = (g_artwork.index + 1) % count;
        ImGui::SetCursorScreenPos(ImVec2(box.x, after.y));
        ImGui::TextDisabled("%u / %u", static_cast<unsigned>(g_artwork.index % count + 1), static_cast<unsigned>(count));
    } else {
        ImGui::SetCursorScreenPos(ImVec2(box.x, after.y));
        ImGui::Dummy(ImVec2(0, 0));
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(0.8f * display.x, 0.85f * display.y), ImGuiCond_Appearing);
    // The flag works both ways: the title bar's close button clears it, and ImGui closes the popup
    // when it finds it false. As free_gallery clears it, a change of disc also closes the enlarged
    // view.
    if (ImGui::BeginPopupModal("Cover gallery", &g_artwork.open, ImGuiWindowFlags_NoSavedSettings)) {
        // With no gallery textures g_boxart must be loaded here, because the function has already
        // returned when neither exists.
        const LauncherTexture& big = count ? g_artwork.textures[g_artwork.index % count] : g_boxart;
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const float room = std::max(1.0f, avail.y - 2 * ImGui::GetFrameHeightWithSpacing());
        const ImVec2 bs = fit(big, avail.x, room);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - bs.x) * 0.5f);
        const ImVec2 p = ImGui::GetCursorPos();
        ImGui::Image(tex_id(big), bs);
        ImGui::SetCursorPos(p);
        ImGui::InvisibleButton("##large_cover", ImVec2(std::max(1.0f, bs.x), std::max(1.0f, bs.y)));
        if (ImGui::Button(tr("Close"))) {
            g_artwork.open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// The old g_boxart is freed only after the new texture has loaded, so a missing or unreadable file
// leaves the current picture in place.
void cover_show(const LauncherModel* m) {
    g_cover_path = cover_path_of(m);
    if (g_cover_path.empty()) return;
    if (!launcher_cover_check_file(g_cover_path.c_str(), nullptr, nullptr)) return;
    LauncherTexture t;
    launcher_texture_load(&t, g_cover_path.c_str());
    if (!t.id) return;
    launcher_texture_free(&g_boxart);
    g_boxart = t;
}

// Polls the download job, shows its outcome, then draws the button. Must be called every frame for
// a finished job to be noticed. corner is the top left of the 30 x 30 button.
void draw_cover_controls(const LauncherModel* m, const char* url_template, const ImVec2& corner, float art_width) {
    LauncherTheme fallback;
    const LauncherTheme& th = g_th ? *g_th : *launcher_theme_for_game(&fallback, "psx");
    // Asked once and remembered until launcher_artwork_release, so the check is not repeated every
    // frame.
    if (g_cover_tool < 0) g_cover_tool = launcher_cover_tool_available() ? 1 : 0;
    const int state = launcher_cover_job_poll(nullptr);
    if (launcher_cover_job_take_finished()) {
        if (state == LAUNCHER_COVER_SAVED) cover_show(m);
        set_line(state);
    }
    const std::string user_cover = cover_path_of(m);
    if (!user_cover.empty() && g_cover_path.empty()) g_cover_path = user_cover;

    // The status line, over the bottom of the art the gallery drew.
    if (g_cover_line[0] && ImGui::GetTime() <= g_cover_line_until) {
        const float wrap = art_width - 12.0f;
        const float th_h = ImGui::CalcTextSize(g_cover_line, nullptr, false, wrap).y + 10.0f;
        // Reads the last item submitted, which is why the gallery ends with its counter or an
        // empty Dummy; an item drawn between the two calls would move this line.
        const float bottom = ImGui::GetItemRectMax().y;
        // The right edge lines up with the button's: a corner at x = 400 and an art width of 300
        // give a box from 130 to 430.
        const ImVec2 a(corner.x + 30.0f - art_width, bottom - th_h), b(corner.x + 30.0f, bottom);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(a, b, hvui_color(th.panel, 0.92f), 4.0f);
        dl->AddRect(a, b, hvui_color(th.border), 4.0f);
        dl->AddText(nullptr, 0.0f, ImVec2(a.x + 6.0f, a.y + 5.0f), hvui_color(th.text), g_cover_line, nullptr, wrap);
    }

    // The button is offered only while there is no picture at all; the status line above is drawn
    // regardless.
    if (!launcher_cover_fetch_offered(url_template, 0) || g_boxart.id || !g_artwork.textures.empty()) return;
    const bool folder_known = !user_cover.empty();
    const bool enabled = g_cover_tool == 1 && folder_known && state != LAUNCHER_COVER_RUNNING;
    const ImVec2 back = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(corner);
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton("##cover_fetch", ImVec2(30, 30)) && enabled;
    // Hovering must count while disabled, since the tooltip then explains why no download is
    // possible.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (!enabled) ImGui::EndDisabled();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, hvui_color(enabled && hovered ? th.control_hovered : th.control), th.radius_sm);
    dl->AddRect(a, b, hvui_color(th.border), th.radius_sm);
    const ImU32 stroke = !enabled ? hvui_color(th.text_muted, 0.45f) : hovered ? hvui_color(th.accent) : hvui_color(th.text);
    const ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    dl->AddLine(ImVec2(c.x, c.y - 8), ImVec2(c.x, c.y + 3), stroke, 2.0f);
    dl->AddLine(ImVec2(c.x - 5, c.y - 2), ImVec2(c.x, c.y + 3), stroke, 2.0f);
    dl->AddLine(ImVec2(c.x + 5, c.y - 2), ImVec2(c.x, c.y + 3), stroke, 2.0f);
    const ImVec2 tray[4] = {ImVec2(c.x - 8, c.y + 3), ImVec2(c.x - 8, c.y + 7), ImVec2(c.x + 8, c.y + 7),
                            ImVec2(c.x + 8, c.y + 3)};
    dl->AddPolyline(tray, 4, stroke, ImDrawFlags_None, 2.0f);
    if (hovered) {
        if (!folder_known)
            ImGui::SetTooltip("%s", tr("The game folder is not known, so a cover cannot be saved."));
        else if (g_cover_tool != 1)
            ImGui::SetTooltip("%s", tr(launcher_cover_state_text(LAUNCHER_COVER_NO_TOOL)));
        else
            ImGui::SetTooltip("%s", tr("Downloads this game's cover and saves it in the\ngame folder (launcher-cover.jpg)."));
    }
    if (pressed) {
        char candidates[2][16] = {};
        int n = 0;
        if (m && m->disc_serial[0]) std::snprintf(candidates[n++], 16, "%.15s", m->disc_serial);
        // On a disc other than the first, the first disc's serial is added as second candidate,
        // after the selected disc's own. Index 0 is the first disc, so with it selected nothing is
        // added. The disc is read only on a press, not every frame.
        if (m && m->disc_count > 1 && m->disc_selected != 0 && m->profile && m->profile->verify_disc && m->disc_verify && m->disc_paths[0][0]) {
            HolvanLauncherCDiscVerify verdict{};
            if (m->disc_verify(m->disc_paths[0], &verdict) && verdict.serial[0])
                std::snprintf(candidates[n++], 16, "%.15s", verdict.serial);
        }
        if (n == 0) {
            set_line(LAUNCHER_COVER_NO_SERIAL);
        } else {
            const char* list[2] = {candidates[0], candidates[1]};
            if (launcher_cover_job_start(url_template, list, n, g_cover_path.c_str(), nullptr, nullptr))
                set_line(LAUNCHER_COVER_RUNNING);
        }
    }
    // Puts the cursor back so the button in the corner does not shift whatever the caller draws
    // next.
    ImGui::SetCursorScreenPos(back);
}

size_t launcher_artwork_loaded_count() { return g_artwork.textures.size(); }

// Clearing built makes the next draw scan again even for the same serial.
void launcher_artwork_release() {
    free_gallery();
    g_artwork.key.clear();
    g_artwork.built = false;
    launcher_texture_free(&g_boxart);
    // The next launcher run may have another user folder and PATH.
    g_cover_tool = -1;
    // draw_cover_controls fills the path only when it is empty, so a stale one would keep pointing
    // at the previous folder.
    g_cover_path.clear();
    g_cover_line[0] = '\0';
}
