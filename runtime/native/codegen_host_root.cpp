// Setup side of the code-generation host: module state, project root discovery, build paths, the
// disc roster of game.toml, and the persistence of the player's setup choices (sidecars and the
// hand-overs to the product folder). Also the host's shared routines that need the project root.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/native/codegen_host_impl.h"
#include "runtime/native/codegen_toolchain.h"
#include "runtime/native/codegen_toolchain_impl.h"
#include "runtime/platform/environment.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/process.h"

// ---- module state --------------------------------------------------------------------------------
const CodegenHostConfig* g_cfg = nullptr;
// In these path buffers an empty string means "not resolved". codegen_host_reset brings them back
// to that state, and routines such as absolutize_existing_file test the first character before
// they use one.
char g_cli_path[1100];
char g_game_toml[1100];
char g_build_dir[1100];
char g_exe_path[1100];
char g_helper_path[1100];
// These three texts come from the linked config and do not depend on the project root, so
// codegen_host_reset leaves them as they are.
char g_display[128];
char g_cmake_target[256];
char g_exe_basename[256];
int g_ready = 0;
int g_relaunch_is_helper = 0;
// Either 0 or a number from 2 to 8: a list with fewer than two entries is published as no roster.
static int g_num_discs = 0;
// Backing store for the path pointers in g_disc_roster. A reload overwrites the strings in place,
// so a pointer handed out earlier then shows the new text.
static char g_disc_paths[8][1024];
static CodegenDisc g_disc_roster[8];
// Position of the last non-empty entry, counted from 1, so a disc left blank in the middle is
// included in the count.
static int g_wizard_disc_count = 0;
static char g_wizard_discs[8][1024];
char g_wizard_bios[1100];
// Set to 1 once a setup call passes a BIOS path, even an empty or unusable one. It tells "chosen,
// but none" from "not asked yet", which an empty g_wizard_bios alone cannot.
int g_wizard_bios_explicit = 0;

// ---- small helpers -------------------------------------------------------------------------------
const char* cfg_text(const char* CodegenHostConfig::*field, const char* fallback) {
    // The setting is picked by pointer to member, so one routine serves the different text fields.
    // No linked config, a null field and an empty text all end in the fallback.
    const char* v = g_cfg ? g_cfg->*field : nullptr;
    return v && *v ? v : fallback;
}

const char* cfg_game_dispatch() {
    return cfg_text(&CodegenHostConfig::game_dispatch, "generated/SKTW_402.18_dispatch.c");
}

bool codegen_env_on(const char* name) {
    const EnvFlag* flag = vessik_env_record_flag(name);
    return flag && flag->on;
}

// All or nothing: vsnprintf returns the length the whole text needs, so a result equal to cap
// means the terminator had no room. With cap 4, "abc" (3) fits, while "abcd" (4) gives false and
// an empty out rather than a cut path.
bool fmt_fit(char* out, size_t cap, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out, cap, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= cap) {
        if (cap) out[0] = 0;
        return false;
    }
    return true;
}

// Unlike fmt_fit, an overlong text is cut to cap - 1 bytes and kept, and a null text becomes an
// empty one.
void set_job_text(char* out, size_t cap, const char* text) {
    if (!out || cap == 0) return;
    std::snprintf(out, cap, "%s", text ? text : "");
}

void report(HostProgressFn progress, void* user, float fraction, const char* text) {
    if (progress) progress(user, fraction, text);
}

bool self_exe_path(char* out, size_t cap) {
    const std::string p = platform_path_to_utf8(platform_executable_path());
    return !p.empty() && p.size() < 1100 && tc_copy(out, cap, p.c_str());
}

static bool working_folder(char* out, size_t cap) {
    // The error_code form makes a working folder that was deleted or cannot be read a plain false,
    // where the other overload would throw.
    std::error_code ec;
    const std::string p = std::filesystem::current_path(ec).string();
    return !ec && tc_copy(out, cap, p.c_str());
}

bool temp_folder(char* out, size_t cap) {
    // Trailing slashes go so that callers can add their own, but a lone "/" stays: "/tmp//"
    // becomes "/tmp".
    std::string t = platform_temp_folder();
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    return !t.empty() && t.size() <= 259 && tc_copy(out, cap, t.c_str());
}

int select_toolchain_and_python() {
    // The toolchain goes first because activating it can change PATH, on which find_python's
    // lookups by name depend. The result speaks for Python alone; having no toolchain does not
    // fail the call.
    host_select_toolchain();
    return find_python();
}

static void copy_cut(char* out, size_t cap, const char* text) { std::snprintf(out, cap, "%s", text ? text : ""); }

// The config is held by pointer, so it must outlive its use by the host; just three of its texts
// are copied, cut to their buffers. With a null config the display name is "Game" and the target
// and base name are empty.
void codegen_host_link(const CodegenHostConfig* cfg) {
    g_cfg = cfg;
    copy_cut(g_display, sizeof g_display, cfg_text(&CodegenHostConfig::display_name, "Game"));
    copy_cut(g_cmake_target, sizeof g_cmake_target, cfg ? cfg->cmake_target : "");
    copy_cut(g_exe_basename, sizeof g_exe_basename, cfg ? cfg->exe_basename : "");
}

// Clears what was derived from a project, including the Python, CMake and toolchain choices that
// live in the toolchain module. The linked config and the player's setup choices stay;
// codegen_host_forget_choices drops the latter. Old roster entries remain in memory, so readers
// must go by the count.
void codegen_host_reset() {
    host_set_project_root(nullptr);
    for (char* b : {g_cli_path, g_game_toml, g_build_dir, g_exe_path, g_helper_path, g_python, g_cmake,
                    g_toolchain_bin, g_cli_toolchain_bin})
        b[0] = 0;
    g_ready = 0;
    g_relaunch_is_helper = 0;
    g_num_discs = 0;
}

// Drops the choices held in memory. Sidecar files already written stay on disk.
void codegen_host_forget_choices() {
    g_wizard_bios[0] = 0;
    g_wizard_bios_explicit = 0;
    g_wizard_disc_count = 0;
}

const char* codegen_host_project_root() { return host_project_root(); }
const char* codegen_host_cli_path() { return g_cli_path; }
const char* codegen_host_game_toml() { return g_game_toml; }
const char* codegen_host_build_dir() { return g_build_dir; }
const char* codegen_host_exe_path() { return g_exe_path; }
const char* codegen_host_helper_path() { return g_helper_path; }
int codegen_host_ready() { return g_ready; }
int codegen_host_relaunch_is_helper() { return g_relaunch_is_helper; }
int codegen_host_disc_count() { return g_num_discs; }
const CodegenDisc* codegen_host_disc_roster() { return g_disc_roster; }
const char* codegen_host_wizard_bios() { return g_wizard_bios; }
int codegen_host_wizard_bios_explicit() { return g_wizard_bios_explicit; }
int codegen_host_wizard_disc_count() { return g_wizard_disc_count; }
// The index is checked against the array, not the count: a slot at or past
// codegen_host_wizard_disc_count may still hold the text of an earlier choice.
const char* codegen_host_wizard_disc(int i) { return i >= 0 && i < 8 ? g_wizard_discs[i] : ""; }

// ---- shared routines -----------------------------------------------------------------------------
int resolve_cli_path(const char* root, char* out, size_t cap) {
    char p[1100];
    const char* script = cfg_text(&CodegenHostConfig::cli_script, "vessik/vessik_cli.py");
    // The configured script is tried before the standard location, and the first that exists
    // decides. If its path does not fit in out, the search ends with 0 and does not go on to the
    // second.
    for (const char* leaf : {script, "vessik/vessik_cli.py"})
        if (join_path(p, sizeof p, root, leaf) && tc_is_file(p)) return tc_copy(out, cap, p) ? 1 : 0;
    return 0;
}

// A path not starting with "/" is put behind the working folder. Nothing is normalised, so ".."
// parts stay in the result.
static bool make_absolute(const char* path, char* out, size_t cap) {
    if (path[0] == '/') return tc_copy(out, cap, path);
    char cwd[1100];
    return working_folder(cwd, sizeof cwd) && join_path(out, cap, cwd, path);
}

// A relative path is tried against the working folder, then the project root, then the product's
// folder; an absolute one has a single place to be and is not retried. On 0 out keeps its old
// text, which is why host_persist_setup empties its buffer itself.
int absolutize_existing_file(const char* path, char* out, size_t cap) {
    if (!path || !*path) return 0;
    char p[1100], folder[1100];
    if (tc_is_file(path) && make_absolute(path, out, cap)) return 1;
    if (path[0] == '/') return 0;
    if (host_project_root()[0] && join_path(p, sizeof p, host_project_root(), path) && tc_is_file(p) &&
        make_absolute(p, out, cap))
        return 1;
    if (g_exe_path[0] && dirname_copy(folder, sizeof folder, g_exe_path) && join_path(p, sizeof p, folder, path) &&
        tc_is_file(p) && make_absolute(p, out, cap))
        return 1;
    return 0;
}

// The return value says whether the program could be started, and exit_code how it ended, so a
// failing program still gives 1. argv must end with a null pointer. The child runs in the project
// root when one is set, which decides how its relative paths resolve.
int run_cmdline_wait(const char* const* argv, int* exit_code) {
    if (!argv || !argv[0]) return 0;
    PlatformSpawnOptions o;
    for (const char* const* a = argv; *a; ++a) o.argv.emplace_back(*a);
    if (host_project_root()[0]) o.working_dir = host_project_root();
    PlatformProcess* p = platform_process_spawn(o, nullptr);
    if (!p) return 0;
    const int code = platform_process_wait(p);
    platform_process_destroy(p);
    if (exit_code) *exit_code = code;
    return 1;
}

// ---- project root --------------------------------------------------------------------------------
int looks_like_project_root(const char* dir) {
    // Two signs are required, the marker file and the generator script, so a stray game.toml in
    // some parent folder is not enough. The buffer p is reused as scratch for the script's path.
    if (!dir || !*dir) return 0;
    char p[1100];
    if (!join_path(p, sizeof p, dir, cfg_text(&CodegenHostConfig::project_marker, "game.toml")) || !tc_is_file(p))
        return 0;
    return resolve_cli_path(dir, p, sizeof p);
}

static bool store_root(const char* dir) {
    // The length is tested here because host_set_project_root reports nothing: a text too long for
    // its buffer would just leave the root empty.
    if (std::strlen(dir) >= kRootCap) return false;
    host_set_project_root(dir);
    return true;
}

// Looks at the start folder and up to nine parents; the nearest match decides. From "/a/b" it
// tries "/a/b", "/a" and "/", then stops, because dirname_copy gives "/" for "/" and the parent
// equals the folder.
int walk_up_for_project_root(const char* start) {
    char d[kRootCap], parent[kRootCap];
    if (!start || !tc_copy(d, sizeof d, start)) return 0;
    for (int i = 0; i < 10; ++i) {
        if (looks_like_project_root(d)) return store_root(d) ? 1 : 0;
        if (!dirname_copy(parent, sizeof parent, d) || std::strcmp(parent, d) == 0) break;
        std::memcpy(d, parent, sizeof d);
    }
    return 0;
}

// The returned pointer belongs to buf and lasts until buf changes, so a caller that needs two
// names at once passes two strings. "/opt/releases/" gives "releases".
static const char* last_component(const char* p, std::string* buf) {
    std::string s = p;
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    const size_t slash = s.find_last_of("/\\");
    *buf = slash == std::string::npos ? s : s.substr(slash + 1);
    return buf->c_str();
}

static bool try_src_current(const char* base) {
    char c[kRootCap];
    return join_path(c, sizeof c, base, "src/current") && looks_like_project_root(c) && store_root(c);
}

// Finds a project kept in src/current beside a releases folder, seen from inside that folder. From
// "/opt/app/releases/r1" the parent is named releases, so its own parent "/opt/app" is taken and
// "/opt/app/src/current" is tested.
int try_morvast_src_current(const char* start) {
    char d[kRootCap], p[kRootCap], pp[kRootCap];
    if (!start || !tc_copy(d, sizeof d, start)) return 0;
    std::string b1, b2;
    for (int i = 0; i < 8; ++i) {
        if (!dirname_copy(p, sizeof p, d)) return 0;
        if (tc_equal_nocase(last_component(d, &b1), "releases") && try_src_current(p)) return 1;
        if (tc_equal_nocase(last_component(p, &b2), "releases") && dirname_copy(pp, sizeof pp, p) &&
            try_src_current(pp))
            return 1;
        if (std::strcmp(p, d) == 0) return 0;
        std::memcpy(d, p, sizeof d);
    }
    return 0;
}

// The variable comes first, then the working folder, then the executable's folder. The variable
// must name the root itself, as there is no walk up from it; a value that is no project root is
// passed over and the search goes on.
int discover_project_root() {
    const char* env = vessik_env_record_text(cfg_text(&CodegenHostConfig::project_root_env, "VESSIK_PROJECT_ROOT"));
    if (env && *env && looks_like_project_root(env) && store_root(env)) return 1;
    char cwd[kRootCap];
    if (working_folder(cwd, sizeof cwd) && (walk_up_for_project_root(cwd) || try_morvast_src_current(cwd))) return 1;
    char exe[1100], folder[1100];
    if (!self_exe_path(exe, sizeof exe) || !dirname_copy(folder, sizeof folder, exe)) return 0;
    return walk_up_for_project_root(folder) || try_morvast_src_current(folder);
}

// ---- build directory and product ---------------------------------------------------------------------
int resolve_build_paths() {
    const char* root = host_project_root();
    if (!root[0]) return 0;
    const char* env = vessik_env_record_text(cfg_text(&CodegenHostConfig::build_dir_env, "VESSIK_BUILD_DIR"));
    g_build_dir[0] = 0;
    if (env && *env) {
        // Relative to the working folder, held absolute: the rebuild script runs from the project root.
        char given[1100];
        copy_cut(given, sizeof given, env);
        if (!make_absolute(given, g_build_dir, sizeof g_build_dir)) return g_build_dir[0] = 0, 0;
    } else {
        const char* preferred = cfg_text(&CodegenHostConfig::build_dir_name, "build");
        char p[1100];
        // A folder that exists beats one that does not, whatever its place in the list. With no
        // configured name "build" is tried first, yet if none of the folders exists the path below
        // becomes "build-release". Nothing is created here.
        for (const char* name : {preferred, "build-release", "build", "build-ci"})
            if (join_path(p, sizeof p, root, name) && tc_is_dir(p)) {
                std::memcpy(g_build_dir, p, sizeof p);
                break;
            }
        if (!g_build_dir[0] &&
            !join_path(g_build_dir, sizeof g_build_dir, root,
                       cfg_text(&CodegenHostConfig::build_dir_name, "build-release")))
            return 0;
    }
    char name_file[1100], leaf[300], name[1100];
    // The build folder can hold the product's actual name in a text file named after the CMake
    // target: for target "demo" that is vessik_exe_name-demo.txt. If the file is missing or its
    // first line is blank, the configured base name stands.
    const char* exe_name = g_exe_basename;
    if (fmt_fit(leaf, sizeof leaf, "vessik_exe_name-%s.txt", g_cmake_target) &&
        join_path(name_file, sizeof name_file, g_build_dir, leaf) && tc_is_file(name_file) &&
        read_line_file(name_file, name, sizeof name))
        exe_name = name;
    // Executables carry no suffix on this host.
    return join_path(g_exe_path, sizeof g_exe_path, g_build_dir, exe_name) ? 1 : (g_exe_path[0] = 0, 0);
}

// ---- disc roster ---------------------------------------------------------------------------------
static bool path_is_absolute(const char* p) {
    // Drive letters and backslashes count as absolute here, unlike in make_absolute, so an entry
    // such as "C:/d/one.cue" is kept as written and not glued to the project root.
    return p[0] == '/' || p[0] == '\\' ||
           (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':');
}

// A line scan for one array, not a TOML parser. in_game follows the table headers, in_array stays
// set across lines until "]", and quoted strings are taken exactly as written, without escapes.
void load_game_toml_disc_roster() {
    g_num_discs = 0;
    FILE* f = g_game_toml[0] ? std::fopen(g_game_toml, "r") : nullptr;
    if (!f) return;
    int count = 0;
    bool in_game = false, in_array = false, done = false;
    char line[1600];
    while (!done && std::fgets(line, sizeof line, f)) {
        const char* s = line;
        while (*s == ' ' || *s == '\t') ++s;
        if (!in_array) {
            if (*s == 0 || *s == '\n' || *s == '\r' || *s == '#') continue;
            if (*s == '[') {
                // Any other header, "[game.video]" included, ends the section, because the closing
                // bracket is part of the comparison.
                in_game = std::strncmp(s, "[game]", 6) == 0;
                continue;
            }
            // A prefix match is enough here: after blanks the next character must be "=", so a key
            // such as discs_dir is turned away below.
            if (!in_game || std::strncmp(s, "discs", 5) != 0) continue;
            s += 5;
            while (*s == ' ' || *s == '\t') ++s;
            if (*s != '=') continue;
            ++s;
            in_array = true;
        }
        // The array's text: strings are entries, "]" ends the parse, "#" the line.
        for (; *s && *s != '\n'; ++s) {
            if (*s == ']') {
                done = true;
                break;
            }
            if (*s == '#') break;
            if (*s != '"') continue;
            const char* close = std::strchr(s + 1, '"');
            const char* nl = std::strchr(s + 1, '\n');
            if (!close || (nl && close > nl)) break;  // unterminated: dropped, next line
            const size_t n = static_cast<size_t>(close - s - 1);
            // An entry past the eighth, or of 1024 bytes or more, is left out without keeping its
            // place; the entry after an overlong one takes its number.
            if (count < 8 && n < 1024) {
                std::memcpy(g_disc_paths[count], s + 1, n);
                g_disc_paths[count][n] = 0;
                ++count;
            }
            s = close;
        }
    }
    std::fclose(f);
    const char* root = host_project_root();
    for (int i = 0; i < count && root[0]; ++i) {
        char joined[1024];
        if (!path_is_absolute(g_disc_paths[i]) && join_path(joined, sizeof joined, root, g_disc_paths[i]))
            std::memcpy(g_disc_paths[i], joined, sizeof joined);
    }
    // g_num_discs is still 0 from the top of the routine, so a list of one disc, or none, shows no
    // roster.
    if (count < 2) return;
    g_num_discs = count;
    for (int i = 0; i < count; ++i) {
        g_disc_roster[i].number = i + 1;
        g_disc_roster[i].label = nullptr;
        g_disc_roster[i].path = g_disc_paths[i];
    }
}

// ---- sidecars --------------------------------------------------------------------------------------
void write_sidecar_near_exe(const char* exe_path, const char* name, const char* content) {
    if (!exe_path || !*exe_path || !name || !*name) return;
    char folder[1200], p[1200];
    if (!dirname_copy(folder, sizeof folder, exe_path) || !join_path(p, sizeof p, folder, name)) return;
    // A product that is not built yet gets the choice for when it is: its folder is made now.
    if (content && *content) mkdir_p(folder);
    // Empty content makes write_line_file remove the sidecar, so taking back a choice does not
    // leave a blank file.
    write_line_file(p, content ? content : "");
}

// The four places of a sidecar: the project root, the working folder, beside the product, and the
// build directory (which the published name may not match).
static void write_sidecar_everywhere(const char* name, const char* content) {
    char p[1200];
    if (host_project_root()[0] && join_path(p, sizeof p, host_project_root(), name)) write_line_file(p, content);
    write_line_file(name, content);
    if (g_exe_path[0]) write_sidecar_near_exe(g_exe_path, name, content);
    // The leaf is there just to be cut off again by dirname_copy, so any name will do when the
    // base name is empty.
    if (g_build_dir[0] && join_path(p, sizeof p, g_build_dir, g_exe_basename[0] ? g_exe_basename : "x"))
        write_sidecar_near_exe(p, name, content);
}

// A null path means "leave this choice alone". A BIOS path that is empty or names no existing file
// clears the choice and removes its sidecars. The disc path is written as given, without a check.
// The result is 0 even when a write fails.
int host_persist_setup(void*, const char* disc_path, const char* bios_path) {
    if (bios_path) {
        g_wizard_bios_explicit = 1;
        if (!absolutize_existing_file(bios_path, g_wizard_bios, sizeof g_wizard_bios)) g_wizard_bios[0] = 0;
        write_sidecar_everywhere("bios.cfg", g_wizard_bios);
    }
    if (disc_path && *disc_path) write_sidecar_everywhere("disc.cfg", disc_path);
    return 0;
}

// Passes a null disc path on, so the BIOS is handled alone and disc.cfg is written once, from the
// list. The file has one path per line, with blank lines holding the place of missing discs: {"a",
// "", "c"} gives "a", an empty line and "c", with a count of 3.
int host_persist_setup_discs(void* user, const char* const* disc_paths, int count, const char* bios_path) {
    host_persist_setup(user, nullptr, bios_path);
    if (!disc_paths || count <= 0) return 0;
    const int n = count < 8 ? count : 8;
    std::string text;
    int last = 0;
    for (int i = 0; i < n; ++i) {
        const char* e = disc_paths[i] ? disc_paths[i] : "";
        copy_cut(g_wizard_discs[i], sizeof g_wizard_discs[i], e);
        if (*e) last = i + 1;
    }
    g_wizard_disc_count = last;
    for (int i = 0; i < n; ++i) {
        const char* e = disc_paths[i] ? disc_paths[i] : "";
        // The 2 stands for the newline before the entry and the one write_line_file adds at the
        // end. The limit keeps the file within the 8239 bytes that
        // sync_project_disc_cfg_to_product reads back. Past it no disc.cfg is written, though the
        // choices in memory stay.
        if (text.size() + std::strlen(e) + 2 > 8239) return 0;
        if (i) text += '\n';
        text += e;
    }
    // Several blank entries still make a text of newlines, so the test is on last and not on the
    // text. A list without any disc leaves existing sidecars untouched.
    if (last == 0) return 0;
    write_sidecar_everywhere("disc.cfg", text.c_str());
    return 0;
}

// ---- hand-overs to the product ------------------------------------------------------------------------
static bool same_full_path(const char* a, const char* b) { return host_paths_same_file(a, b); }

// Gives the product a first settings.toml and does nothing once it has one. The copy is built
// under a temporary name and moved into place when complete, so the product does not find a
// half-written file.
void sync_project_settings_to_product(const char* exe_path) {
    const char* root = host_project_root();
    if (!exe_path || !*exe_path || !root[0]) return;
    char folder[1100], src[1100], dst[1100], tmp[1200];
    if (!join_path(src, sizeof src, root, "settings.toml") || !dirname_copy(folder, sizeof folder, exe_path) ||
        !join_path(dst, sizeof dst, folder, "settings.toml"))
        return;
    if (same_full_path(src, dst)) return;
    FILE* in = std::fopen(src, "rb");
    if (!in) return;
    if (tc_exists_any(dst) || !fmt_fit(tmp, sizeof tmp, "%s.setup.tmp", dst)) {
        std::fclose(in);
        return;
    }
    // The fixed temporary name, created exclusively, keeps two hand-overs apart.
    const int fd = platform_file_create_new(tmp);
    if (fd < 0) {
        std::fclose(in);
        return;
    }
    bool ok = true;
    char buf[16384];
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, in);
        if (n > 0 && !platform_file_write_all(fd, buf, n)) ok = false;
        // A short read means either the end of the file or a read error; the ferror test after the
        // loop tells the two apart.
        if (!ok || n < sizeof buf) break;
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // Closing can report a write error that was held back until then, so its result counts before
    // the file is moved into place.
    if (!platform_file_close(fd)) ok = false;
    // The move never replaces a file: the product's own settings always win.
    if (ok && !platform_file_rename_no_replace(tmp, dst)) ok = false;
    // The temporary name must be free again, or the exclusive create of the next hand-over would
    // fail.
    if (!ok) platform_file_remove(tmp);
    if (!ok) std::fprintf(stderr, "vessik-codegen: could not hand settings.toml to the product\n");
}

void sync_project_disc_cfg_to_product(const char* exe_path) {
    const char* root = host_project_root();
    if (!exe_path || !*exe_path || !root[0]) return;
    char folder[1100], src[1100], dst[1100];
    if (!dirname_copy(folder, sizeof folder, exe_path) || !join_path(src, sizeof src, root, "disc.cfg") ||
        !join_path(dst, sizeof dst, folder, "disc.cfg") || same_full_path(src, dst))
        return;
    // A product file with any non-blank byte wins and is kept. One holding just blanks counts as
    // no choice and is replaced, while one that cannot be read is left alone.
    if (tc_exists_any(dst)) {
        FILE* t = std::fopen(dst, "rb");
        if (!t) return;
        bool blank = true;
        int c;
        while (blank && (c = std::fgetc(t)) != EOF) blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        const bool bad = std::ferror(t) != 0;
        std::fclose(t);
        if (!blank || bad) return;
    }
    FILE* s = std::fopen(src, "rb");
    if (!s) return;
    char text[8240];
    size_t n = std::fread(text, 1, 8239, s);
    std::fclose(s);
    text[n] = 0;
    // Just the tail is trimmed, as write_line_file adds its own newline. A leading blank line must
    // stay, because it holds the place of a first disc that was not chosen.
    while (n > 0 && (text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        text[--n] = 0;
    // Going on with an empty text would make write_line_file remove the product's file.
    if (n == 0) return;
    write_line_file(dst, text);
}
