// Toolchain side of the code-generation host: cache folders, discovery, activation, health and
// version, Python and CMake choice, and the folder repairs. Installation and the service entry
// points are in codegen_toolchain_install.cpp; both share codegen_toolchain_impl.h.
#include "runtime/native/codegen_toolchain.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/native/codegen_toolchain_impl.h"
#include "runtime/platform/environment.h"
#include "runtime/platform/file.h"
#include "runtime/platform/process.h"

namespace fs = std::filesystem;

// ---- module state --------------------------------------------------------------------------------
char g_project_root[1400];
// The bin folder in use, empty when none is selected. host_select_toolchain fills it and activates
// it; active_toolchain_meets_min may also fill it, without touching the environment.
char g_toolchain_bin[1400];
// A pinned bin folder that resolve_toolchain_bin tries before anything else. If it has gone or has
// been rejected, the search carries on with the other places.
char g_cli_toolchain_bin[1400];
char g_cmake[512];
char g_python[512];
// Points at one of the fixed texts below or at an empty string, so it needs no freeing. It is
// empty after a health check that passed.
const char* g_tc_check_step = "";
// Bin folders that failed their check. toolchain_bin_has_cmake refuses them, so a search moves on
// to the next candidate and does not return the same broken pack again.
char g_tc_rejected[8][1400];
const char* g_tc_rejected_step[8];
int g_tc_rejected_n = 0;
char g_tc_repair_note[320];
// The errno of the last rename that failed in set_dir_aside. A later success does not clear it, so
// read it right after a failure.
unsigned g_tc_aside_error = 0;

static const char kStepCmake[] = "cmake does not run";
static const char kStepLinker[] = "clang or the linker is missing from the pack";
static const char kStepClang[] = "clang does not run";
static const char kStepTemp[] = "a test file could not be written to the temporary folder";
static const char kStepProbe[] = "a one-line test program did not compile and link";
const char* const kTcStepCmake = kStepCmake;

static const char kRepairNote[] =
    "The portable toolchain did not pass its check: %s. It was not removed. Download the latest pack to replace it.";

// ---- small routines ------------------------------------------------------------------------------
bool tc_copy(char* out, size_t cap, const char* text) {
    // Copies the whole text or nothing: when it does not fit, out keeps what it had. Callers that
    // need an empty buffer after a failure must clear it themselves.
    const size_t n = std::strlen(text);
    if (n >= cap) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// Adds "/" unless base is empty or already ends in a separator: "/a" and "b" give "/a/b", while
// "/a" and "" give "/a/". Too long a result leaves out untouched. out may be the same buffer as
// base, but leaf must not overlap it.
bool join_path(char* out, size_t cap, const char* base, const char* leaf) {
    const size_t nb = std::strlen(base);
    const size_t nl = std::strlen(leaf);
    const bool sep = nb > 0 && base[nb - 1] != '/' && base[nb - 1] != '\\';
    const size_t total = nb + (sep ? 1 : 0) + nl;
    if (total >= cap) return false;
    std::memmove(out, base, nb);  // out may be base
    if (sep) out[nb] = '/';
    std::memcpy(out + nb + (sep ? 1 : 0), leaf, nl + 1);
    return true;
}

// Works on the text alone, without the disk: "/a/b/" gives "/a", "/a" gives "/", and a bare "a"
// gives ".". Both "/" and "." give themselves, which is how loops that climb parents notice the
// top.
bool dirname_copy(char* out, size_t cap, const char* path) {
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    const size_t slash = p.find_last_of("/\\");
    if (slash == std::string::npos) {
        p = ".";
    } else {
        p.resize(slash);
        while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
        if (p.empty()) p = "/";
    }
    return tc_copy(out, cap, p.c_str());
}

bool tc_is_file(const char* path) {
    std::error_code ec;
    return path && *path && fs::is_regular_file(path, ec);
}

bool tc_is_dir(const char* path) {
    std::error_code ec;
    return path && *path && fs::is_directory(path, ec);
}

// Looks at the name itself and does not follow a link, so a link to nothing also counts. Callers
// use it to learn whether a name is taken, where tc_is_file and tc_is_dir would say no.
bool tc_exists_any(const char* path) {
    std::error_code ec;
    return path && *path && fs::exists(fs::symlink_status(path, ec));
}

// Success is judged by looking at the folder afterwards, so one that already existed, or that
// another process made meanwhile, counts as made.
bool mkdir_p(const char* path) {
    if (!path || !*path || std::strlen(path) >= 1400) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    return tc_is_dir(path);
}

void rmtree_path(const char* path) {
    if (!path || !*path) return;
    std::error_code ec;
    // A link is removed itself; what it points at is never followed.
    if (platform_path_is_link(path)) {
        fs::remove(path, ec);
        return;
    }
    // Only a real folder is removed here; a plain file at this path is left in place.
    if (fs::is_directory(fs::symlink_status(path, ec))) fs::remove_all(path, ec);
}

void remove_link_or_file(const char* path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Gives the first line without its trailing blanks, cut to size - 1 bytes. False covers a missing
// file as well as a blank line, and buf is empty in both cases.
bool read_line_file(const char* path, char* buf, size_t size) {
    if (size == 0) return false;
    buf[0] = 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    if (!std::fgets(buf, static_cast<int>(size), f)) buf[0] = 0;
    std::fclose(f);
    size_t n = std::strcspn(buf, "\n");
    buf[n] = 0;
    while (n > 0 && (buf[n - 1] == '\t' || buf[n - 1] == '\r' || buf[n - 1] == ' ')) buf[--n] = 0;
    return n > 0;
}

// An empty or null text is a request to remove the file, so callers clear a setting by writing
// nothing.
void write_line_file(const char* path, const char* text) {
    if (!path || !*path) return;
    if (!text || !*text) {
        platform_file_remove(path);
        return;
    }
    // The text is completed under a second name and then renamed, so a reader meets the old file
    // or the new one, not a part. The process id in the name keeps two processes from writing to
    // the same temporary file.
    const std::string tmp = std::string(path) + ".tmp-p" + std::to_string(platform_process_self_id());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return;
    const bool ok = std::fputs(text, f) >= 0 && std::fputc('\n', f) != EOF;
    // fclose comes first in the condition so the file is closed on every path and its late write
    // errors count. Any failure removes the temporary file and leaves the former file as it was.
    if (std::fclose(f) != 0 || !ok || !platform_file_rename(tmp.c_str(), path)) platform_file_remove(tmp.c_str());
}

// entry is a slice of a longer PATH string and has no terminator of its own, hence the length.
// Trailing separators are ignored and both kinds of slash are equal, so "/t/bin/" matches
// "/t/bin".
bool path_entry_is(const char* entry, size_t len, const char* folder) {
    auto trim = [](const char* s, size_t n) {
        while (n > 1 && (s[n - 1] == '/' || s[n - 1] == '\\')) --n;
        return n;
    };
    const size_t a = trim(entry, len);
    const size_t b = trim(folder, std::strlen(folder));
    if (a != b) return false;
    for (size_t i = 0; i < a; ++i) {
        char x = entry[i], y = folder[i];
        if (x == '\\') x = '/';
        if (y == '\\') y = '/';
        // Paths are compared exactly here: this host's file system tells letter cases apart.
        if (x != y) return false;
    }
    return true;
}

// Makes the path absolute and resolves links in the part that exists, so a link and its target
// compare equal and a tail not created yet is accepted. A result of bound bytes or more counts as
// a failure.
static bool full_path(const char* path, std::string* out, size_t bound) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    *out = p.string();
    while (out->size() > 1 && out->back() == '/') out->pop_back();
    return out->size() < bound;
}

bool path_is_under_dir(const char* path, const char* folder) {
    std::string p, d;
    if (!full_path(path, &p, 1400) || !full_path(folder, &d, 1400)) return false;
    if (p.compare(0, d.size(), d) != 0) return false;
    // A shared prefix is not enough: "/a/bc" starts with "/a/b" but is not inside it, so the next
    // character must be a slash. The root folder is tested on its own because it already ends in
    // one.
    return p.size() == d.size() || p[d.size()] == '/' || d == "/";
}

bool host_paths_same_file(const char* a, const char* b) {
    std::string x, y;
    return full_path(a, &x, 1100) && full_path(b, &y, 1100) && x == y;
}

bool tc_readonly() { return vessik_env_record().native.vessik_toolchain_readonly.on; }

void tc_readonly_note(const char* action, const char* path) {
    const bool with = path && *path;
    std::fprintf(stderr, "vessik-codegen: toolchain read-only (VESSIK_TOOLCHAIN_READONLY): not done: %s%s%s\n", action,
                 with ? ": " : "", with ? path : "");
}

// Returns the program's exit code, or -1 when it could not be started, so callers test for 0.
// path_front goes on the child's PATH alone and leaves this process unchanged.
int tc_run(const std::vector<std::string>& argv, bool quiet, const char* path_front) {
    PlatformSpawnOptions o;
    o.argv = argv;
    if (quiet) {
        o.out = PlatformStdio::null;
        o.err = PlatformStdio::null;
    }
    if (path_front) {
        const char* old = vessik_env_record().system.path.text;
        // With no former PATH the colon is left out too, since an empty PATH entry stands for the
        // working folder.
        o.env_set.push_back(std::string("PATH=") + path_front + (old && *old ? std::string(":") + old : ""));
    }
    PlatformProcess* p = platform_process_spawn(o, nullptr);
    if (!p) return -1;
    const int code = platform_process_wait(p);
    platform_process_destroy(p);
    return code;
}

// The result depends on the text and not on the exit code: a program that prints a line and then
// fails still gives true. Its error output is not captured.
bool capture_cmd_first_line(const std::vector<std::string>& argv, char* out, size_t cap) {
    out[0] = 0;
    PlatformSpawnOptions o;
    o.argv = argv;
    o.out = PlatformStdio::pipe;
    PlatformProcess* p = platform_process_spawn(o, nullptr);
    if (!p) return false;
    std::string line;
    char buf[256];
    bool done = false;
    while (!done) {
        const int64_t n = platform_process_read_stdout(p, buf, sizeof buf);
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                done = true;
                break;
            }
            // Stopping at cap - 1 characters makes sure the tc_copy below fits. The rest of an
            // overlong line is still read, up to its newline.
            if (buf[i] != '\r' && line.size() + 1 < cap) line += buf[i];
        }
    }
    platform_process_destroy(p);  // a child still writing is ended with its pipe
    tc_copy(out, cap, line.c_str());
    return !line.empty();
}


// ---- project root --------------------------------------------------------------------------------
void host_set_project_root(const char* root) {
    // Null empties the root, which is how codegen_host_reset clears it. A text too long for the
    // buffer does the same, so callers that must know check the length first.
    if (!root || !tc_copy(g_project_root, sizeof g_project_root, root)) g_project_root[0] = 0;
}
const char* host_project_root() { return g_project_root; }

// ---- versions and health -------------------------------------------------------------------------
int version_cmp(const char* a, const char* b) {
    // Compares field by field as numbers, so "1.0.9" is older than "1.0.14" because 9 is below 14.
    // A leading v is ignored. When one side runs out of numbers, the side with a further field is
    // newer, even if that field is 0. Other text ends the comparison, so "1.2-rc" equals "1.2".
    if (!a) a = "";
    if (!b) b = "";
    if ((*a == 'v' || *a == 'V') && std::isdigit(static_cast<unsigned char>(a[1]))) ++a;
    if ((*b == 'v' || *b == 'V') && std::isdigit(static_cast<unsigned char>(b[1]))) ++b;
    for (;;) {
        const bool da = std::isdigit(static_cast<unsigned char>(*a));
        const bool db = std::isdigit(static_cast<unsigned char>(*b));
        if (da && db) {
            long long x = 0, y = 0;
            while (std::isdigit(static_cast<unsigned char>(*a))) {
                // No more digits are added once the value reaches this limit, which keeps long
                // runs of digits from overflowing. They are still stepped over, so the next field
                // starts in the right place.
                if (x < 0x7fffffff) x = x * 10 + (*a - '0');
                ++a;
            }
            while (std::isdigit(static_cast<unsigned char>(*b))) {
                if (y < 0x7fffffff) y = y * 10 + (*b - '0');
                ++b;
            }
            if (x != y) return x > y ? 1 : -1;
            if (*a == '.') ++a;
            if (*b == '.') ++b;
            continue;
        }
        if (da) return 1;
        if (db) return -1;
        return 0;
    }
}

// A text search, not a JSON parser: the value is whatever stands between the next two quotes after
// key. Without need_close a value cut off by the end of the text is accepted as far as it goes. A
// value too long for out is cut to cap - 1 bytes.
bool tc_find_quoted_value(const std::string& text, const char* key, char* out, size_t cap, bool need_close) {
    out[0] = 0;
    const size_t k = text.find(key);
    if (k == std::string::npos) return false;
    const size_t open = text.find('"', k + std::strlen(key));
    if (open == std::string::npos) return false;
    size_t close = text.find('"', open + 1);
    if (close == std::string::npos) {
        if (need_close) return false;
        close = text.size();
    }
    std::string v = text.substr(open + 1, close - open - 1);
    if (v.size() > cap - 1) v.resize(cap - 1);
    tc_copy(out, cap, v.c_str());
    return !v.empty();
}

std::string tc_read_head(const char* path, size_t limit) {
    std::string text;
    FILE* f = std::fopen(path, "rb");
    if (!f) return text;
    text.resize(limit);
    text.resize(std::fread(text.data(), 1, limit, f));
    std::fclose(f);
    return text;
}

// out must hold 64 bytes. The version has to stand within the first 4095 bytes of the pack's
// description file, as no more of it is read.
int read_pack_version(const char* pack_root, char* out) {
    out[0] = 0;
    char meta[1500];
    if (!join_path(meta, sizeof meta, pack_root, "morvast-toolchain.json")) return 0;
    return tc_find_quoted_value(tc_read_head(meta, 4095), "\"version\"", out, 64) ? 1 : 0;
}

bool tc_equal_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
        if (!*a) return true;
    }
}

// Null is not "off": an unset variable leaves the test on, with the built-in minimum of
// tc_pack_meets_min.
static bool min_version_off(const char* v) {
    return v && (std::strcmp(v, "0") == 0 || tc_equal_nocase(v, "off") || tc_equal_nocase(v, "none"));
}

static const char* min_version() { return vessik_env_record().native.morvast_toolchain_min_version.value_or(nullptr); }

bool tc_min_version_test_on() { return !min_version_off(min_version()); }

// With the variable unset the minimum is 1.0.14, so a pack 1.0.9 fails while 1.0.14 and 1.1 pass.
// A pack whose version cannot be read fails as well, unless the test is switched off, in which
// case the version is not read at all.
bool tc_pack_meets_min(const char* pack_root) {
    const char* min = min_version();
    if (min_version_off(min)) return true;
    char version[64];
    if (!read_pack_version(pack_root, version)) return false;
    return version_cmp(version, min ? min : "1.0.14") != -1;
}

// Resolves a toolchain when none is selected yet, but does not activate it. The pack root, where
// the version file lies, is the parent of the bin folder.
int active_toolchain_meets_min() {
    if (!g_toolchain_bin[0] && !resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return 0;
    if (min_version_off(min_version())) return 1;
    char root[1400];
    if (!dirname_copy(root, sizeof root, g_toolchain_bin)) return 0;
    return tc_pack_meets_min(root) ? 1 : 0;
}

// Fits any program that answers --version with exit code 0; the health check uses it for clang as
// well.
int cmake_path_runs(const char* program) {
    if (!program || !*program) return 0;
    return tc_run({program, "--version"}, true, nullptr) == 0 ? 1 : 0;
}

// Compiles and links a one-line program with `compiler` in the temporary folder, `path_front` first
// on the compile's PATH; the probe files go whatever the outcome. Sets the step text on failure.
static int probe_compiles(const char* compiler, const char* suffix, const char* path_front) {
    const std::string temp = platform_temp_folder();
    // The process id keeps probes of two processes apart in the shared temporary folder.
    const std::string stem = temp + "vessik-tc-probe-" + std::to_string(platform_process_self_id());
    const std::string src = stem + suffix;
    const std::string exe = stem;  // programs carry no suffix here
    static const char kProbe[] = "int main(void){return 0;}\n";
    FILE* f = (temp.empty() || temp.size() > 511) ? nullptr : std::fopen(src.c_str(), "wb");
    bool written = f && std::fwrite(kProbe, 1, sizeof kProbe - 1, f) == sizeof kProbe - 1;
    if (f && std::fclose(f) != 0) written = false;
    if (!written) {
        platform_file_remove(src.c_str());
        g_tc_check_step = kStepTemp;
        return 0;
    }
    // Linking is part of the test on purpose of the outcome: a compiler that answers --version can
    // still lack a linker or the start-up libraries, and just a full build of a program shows it.
    const bool ok = tc_run({compiler, src, "-o", exe}, true, path_front) == 0;
    platform_file_remove(src.c_str());
    platform_file_remove(exe.c_str());
    if (!ok) {
        g_tc_check_step = kStepProbe;
        return 0;
    }
    return 1;
}

// Goes from cheap tests to the costly one: files present, programs that start, then a real
// compile. The step text is set before the CMake tests so that each early return already carries
// its reason; a null or empty bin is reported as the CMake step too.
int toolchain_bin_is_healthy(const char* bin) {
    g_tc_check_step = kStepCmake;
    char cmake[1500], clang[1500], lld[1500];
    if (!bin || !*bin || !join_path(cmake, sizeof cmake, bin, "cmake")) return 0;
    if (!tc_is_file(cmake) || !cmake_path_runs(cmake)) return 0;
    g_tc_check_step = "";
    if (!join_path(clang, sizeof clang, bin, "clang") || !tc_is_file(clang) ||
        !((join_path(lld, sizeof lld, bin, "ld.lld") && tc_is_file(lld)) ||
          (join_path(lld, sizeof lld, bin, "lld") && tc_is_file(lld)))) {
        g_tc_check_step = kStepLinker;
        return 0;
    }
    if (!cmake_path_runs(clang)) {
        g_tc_check_step = kStepClang;
        return 0;
    }
    // The pack's folder goes first on the compile's PATH so clang finds the pack's own linker;
    // this process's PATH is not touched.
    return probe_compiles(clang, ".c", bin);
}

const char* toolchain_check_step() { return g_tc_check_step; }

// ---- rejected list -------------------------------------------------------------------------------
static int rejected_index(const char* bin) {
    // Compares the exact text, so the same folder spelled differently, for example with a trailing
    // slash, counts as another entry.
    for (int i = 0; i < g_tc_rejected_n; ++i)
        if (std::strcmp(g_tc_rejected[i], bin) == 0) return i;
    return -1;
}

// A bin already listed keeps its first reason, and once eight are listed further ones are dropped.
// step is stored as a pointer, so it must be a text that stays alive, such as the fixed step
// texts.
void tc_reject(const char* bin, const char* step) {
    if (rejected_index(bin) >= 0 || g_tc_rejected_n >= 8) return;
    if (!tc_copy(g_tc_rejected[g_tc_rejected_n], sizeof g_tc_rejected[0], bin)) return;
    g_tc_rejected_step[g_tc_rejected_n++] = step;
}

const char* tc_rejected_step_of(const char* bin) {
    const int i = rejected_index(bin);
    return i >= 0 ? g_tc_rejected_step[i] : nullptr;
}

void tc_rejected_clear() { g_tc_rejected_n = 0; }

int toolchain_rejected_count() { return g_tc_rejected_n; }
const char* toolchain_rejected_bin(int i) { return i >= 0 && i < g_tc_rejected_n ? g_tc_rejected[i] : nullptr; }

void tc_set_repair_note(const char* step) {
    std::snprintf(g_tc_repair_note, sizeof g_tc_repair_note, kRepairNote, step ? step : "");
}

// The rejected list and the Python choice stay, so the next search still skips packs that failed.
// Environment variables set by an earlier activation are not undone.
void tc_forget_selection() {
    g_toolchain_bin[0] = 0;
    g_cli_toolchain_bin[0] = 0;
    g_cmake[0] = 0;
}

void host_toolchain_reset() {
    tc_forget_selection();
    g_python[0] = 0;
    g_tc_check_step = "";
    g_tc_rejected_n = 0;
    g_tc_repair_note[0] = 0;
    g_tc_aside_error = 0;
}

// ---- discovery -----------------------------------------------------------------------------------
int collect_toolchain_cache_bases(char out[12][1400]) {
    // The order of the add calls is the search order, from the explicit cache variable down to the
    // home folder; unset variables add nothing. There are eight candidates at most, so the 12 rows
    // are enough.
    std::vector<std::string> bases;
    auto add = [&](const EnvText& var, const char* suffix) {
        const char* v = var.value_or(nullptr);
        if (!v) return;
        char joined[1400];
        // join_path would end the folder in a slash for an empty suffix, so the value is copied as
        // it stands.
        if (!*suffix ? !tc_copy(joined, sizeof joined, v) : !join_path(joined, sizeof joined, v, suffix))
            return;  // too long: left out
        bases.push_back(joined);
    };
    const EnvSwitchRecord& env = vessik_env_record();
    add(env.native.morvast_toolchain_cache, "");
    add(env.native.morvast_data_home, "toolchains/cmake-clang-v1");
    add(env.system.localappdata, "morvast/toolchains/cmake-clang-v1");
    add(env.system.localappdata, "vessik/toolchains/cmake-clang-v1");
    // Store Python mirrors of the entries so far: that layout does not exist on this system.
    add(env.system.xdg_data_home, "morvast/toolchains/cmake-clang-v1");
    add(env.system.xdg_data_home, "vessik/toolchains/cmake-clang-v1");
    add(env.system.home, ".local/share/morvast/toolchains/cmake-clang-v1");
    add(env.system.home, ".local/share/vessik/toolchains/cmake-clang-v1");
    int n = 0;
    for (size_t i = 0; i < bases.size() && n < 12; ++i) {
        bool dup = false;
        // Different variables can lead to one folder: with HOME=/h and
        // XDG_DATA_HOME=/h/.local/share the last two entries repeat the two before them. The
        // earlier place in the order is kept.
        for (int j = 0; j < n && !dup; ++j) dup = bases[i] == out[j];
        if (!dup) tc_copy(out[n++], 1400, bases[i].c_str());
    }
    return n;
}

// Picks the first base with "morvast" anywhere in its path, else the first base of all. out must
// hold 1400 bytes; it is left empty, with 0 returned, when no variable gives a base.
int shared_toolchain_cache_base(char* out) {
    char bases[12][1400];
    const int n = collect_toolchain_cache_bases(bases);
    out[0] = 0;
    if (n == 0) return 0;
    for (int i = 0; i < n; ++i)
        if (std::strstr(bases[i], "morvast")) return tc_copy(out, 1400, bases[i]) ? 1 : 0;
    return tc_copy(out, 1400, bases[0]) ? 1 : 0;
}

int pack_root_has_cmake_direct(const char* folder) {
    char cmake[1500];
    return folder && *folder && join_path(cmake, sizeof cmake, folder, "bin/cmake") && tc_is_file(cmake) ? 1 : 0;
}

// The gate that the search in resolve_toolchain_bin passes through, and the place where rejected
// bins are held back. On 0 out is unchanged, so a caller can go on to the next candidate with the
// same buffer.
int toolchain_bin_has_cmake(const char* bin, char* out, size_t cap) {
    char cmake[1500];
    if (!bin || !*bin || !join_path(cmake, sizeof cmake, bin, "cmake") || !tc_is_file(cmake)) return 0;
    if (rejected_index(bin) >= 0) return 0;
    return tc_copy(out, cap, bin) ? 1 : 0;
}

// Takes a pack root or a folder holding packs one level down: for "/c/latest" it tries
// "/c/latest/bin", then the likes of "/c/latest/pack/bin". Directory order is not defined, so
// among several packs the one returned is not fixed.
int resolve_toolchain_bin_under(const char* folder, char* out, size_t cap) {
    if (!tc_is_dir(folder)) return 0;  // no Store mirror on this system
    char bin[1400];
    if (join_path(bin, sizeof bin, folder, "bin") && toolchain_bin_has_cmake(bin, out, cap)) return 1;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Skipping dot names also keeps out the ".old-" folders that set_dir_aside leaves beside a
        // pack.
        if (name.empty() || name[0] == '.') continue;
        std::error_code e2;
        if (!it->is_directory(e2)) continue;
        char sub[1400];
        if (!join_path(sub, sizeof sub, folder, name.c_str()) || !join_path(sub, sizeof sub, sub, "bin")) continue;
        if (toolchain_bin_has_cmake(sub, out, cap)) return 1;
    }
    return 0;
}

// Gives the folder that has bin/cmake directly inside, either folder itself or a subfolder of it.
// The direct test does not look at the rejected list, and heal_broken_toolchain_pointers needs
// that to reach a pack rejected earlier; a pack in a subfolder does go through the list.
int unwrap_toolchain_pack_root(const char* folder, char* out) {
    out[0] = 0;
    if (pack_root_has_cmake_direct(folder)) return tc_copy(out, 1400, folder) ? 1 : 0;
    char bin[1400], root[1400];
    if (!resolve_toolchain_bin_under(folder, bin, sizeof bin)) return 0;
    if (!dirname_copy(root, sizeof root, bin) || !pack_root_has_cmake_direct(root)) return 0;
    return tc_copy(out, 1400, root) ? 1 : 0;
}

// The first place with a usable cmake file wins: the pinned bin, the environment variables, the
// project's stamp, its toolchain folder, then the caches. No program is run here, so a pack that
// is found may still fail toolchain_bin_is_healthy.
int resolve_toolchain_bin(char* out, size_t cap) {
    if (g_cli_toolchain_bin[0] && tc_is_dir(g_cli_toolchain_bin) &&
        toolchain_bin_has_cmake(g_cli_toolchain_bin, out, cap))
        return 1;
    const EnvSwitchRecord& env = vessik_env_record();
    for (const EnvText* var : {&env.native.morvast_toolchain_dir, &env.native.vessik_toolchain_dir,
                               &env.system.toolchain_dir, &env.system.qxe_toolchain_dir}) {
        const char* v = var->value_or(nullptr);
        if (v && resolve_toolchain_bin_under(v, out, cap)) return 1;
    }
    if (g_project_root[0]) {
        char stamp[1400], line[1400];
        // The stamp names the bin folder itself, not the pack root, so it is tested directly. One
        // that points at a removed or rejected pack is passed over.
        if (join_path(stamp, sizeof stamp, g_project_root, "toolchain/.vessik-bin") && tc_is_file(stamp) &&
            read_line_file(stamp, line, sizeof line) && tc_is_dir(line) && toolchain_bin_has_cmake(line, out, cap))
            return 1;
        char tc[1400];
        if (join_path(tc, sizeof tc, g_project_root, "toolchain") && resolve_toolchain_bin_under(tc, out, cap))
            return 1;
    }
    char bases[12][1400];
    const int n = collect_toolchain_cache_bases(bases);
    for (int i = 0; i < n; ++i) {
        // The empty leaf stands for the base itself, where packs may lie in version folders; it
        // comes after the two named places.
        for (const char* leaf : {"latest", "offline", ""}) {
            char where[1400];
            if (!join_path(where, sizeof where, bases[i], leaf)) continue;
            if (resolve_toolchain_bin_under(where, out, cap)) return 1;
        }
    }
    return 0;
}

// Records the bin folder for resolve_toolchain_bin to find in a later run. An empty bin would
// remove the stamp, as write_line_file takes it.
void write_project_toolchain_stamp(const char* bin) {
    char tc[1400], stamp[1400];
    if (!g_project_root[0] || !join_path(tc, sizeof tc, g_project_root, "toolchain") ||
        !join_path(stamp, sizeof stamp, tc, ".vessik-bin"))
        return;
    if (tc_readonly()) {
        tc_readonly_note("write the project's toolchain stamp", tc);
        return;
    }
    if (mkdir_p(tc)) write_line_file(stamp, bin);
}

void clear_project_toolchain_stamp() {
    char stamp[1400];
    if (!g_project_root[0] || !join_path(stamp, sizeof stamp, g_project_root, "toolchain/.vessik-bin") ||
        !tc_is_file(stamp))
        return;
    if (tc_readonly()) {
        tc_readonly_note("remove the project's toolchain stamp", stamp);
        return;
    }
    platform_file_remove(stamp);
}

// Python names under WindowsApps can be aliases that open the Store and run no interpreter, so
// such paths are refused. The match ignores letter case and looks at the first 1099 bytes.
int python_path_is_store(const char* path) {
    if (!path) return 0;
    std::string low(path, strnlen(path, 1099));
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return low.find("windowsapps") != std::string::npos || low.find("pythonsoftwarefoundation") != std::string::npos;
}

// Tries the Windows layout and then the Unix one, so a pack of either shape works. The first
// program found decides, even if its path turns out too long for out.
int python_exe_under_py_root(const char* folder, char* out, size_t cap) {
    char p[1500];
    for (const char* leaf : {"python.exe", "python3.exe"})
        if (join_path(p, sizeof p, folder, leaf) && tc_is_file(p) && !python_path_is_store(p))
            return tc_copy(out, cap, p) ? 1 : 0;
    for (const char* leaf : {"bin/python3", "bin/python"})
        if (join_path(p, sizeof p, folder, leaf) && tc_is_file(p)) return tc_copy(out, cap, p) ? 1 : 0;
    return 0;
}

// Puts the selected pack into this process's environment, which child processes started later
// inherit. Calling it again is harmless to PATH, since entries equal to the front folders are
// dropped from the old value before it is appended.
void activate_toolchain_path() {
    char root[1400] = "";
    if (g_toolchain_bin[0] && !dirname_copy(root, sizeof root, g_toolchain_bin)) root[0] = 0;
    char pyfolder[1400] = "", python[1400] = "";
    if (root[0] && join_path(pyfolder, sizeof pyfolder, root, "python") && tc_is_dir(pyfolder) &&
        python_exe_under_py_root(pyfolder, python, sizeof python)) {
        // The folder holding the program goes on PATH (bin/ in a Unix layout).
        if (!dirname_copy(pyfolder, sizeof pyfolder, python)) pyfolder[0] = 0;
    } else {
        pyfolder[0] = 0;
        python[0] = 0;
    }
    std::vector<std::string> front;
    if (pyfolder[0]) front.push_back(pyfolder);
    // The pack's Python folder stands before its bin folder; when both are the same folder it is
    // listed once.
    if (g_toolchain_bin[0] && !(pyfolder[0] && path_entry_is(pyfolder, std::strlen(pyfolder), g_toolchain_bin)))
        front.push_back(g_toolchain_bin);
    if (!front.empty()) {
        std::string value;
        for (const std::string& f : front) value += (value.empty() ? "" : ":") + f;
        const char* old = vessik_env_record().system.path.text;
        if (old) {
            const char* s = old;
            for (;;) {
                const char* e = std::strchr(s, ':');
                const size_t len = e ? static_cast<size_t>(e - s) : std::strlen(s);
                bool skip = false;
                for (const std::string& f : front) skip = skip || path_entry_is(s, len, f.c_str());
                // With /t/bin in front, an old PATH of /usr/bin:/t/bin becomes /t/bin:/usr/bin. A
                // second run builds the same text, and the comparison below then skips the set.
                if (!skip) value += ":" + std::string(s, len);
                if (!e) break;
                s = e + 1;
            }
        }
        if ((!old || value != old) && !platform_environment_set("PATH", value.c_str()))
            std::fprintf(stderr,
                         "vessik-codegen: PATH could not be set with the toolchain folders in front (%u characters); "
                         "it stays as it is\n",
                         static_cast<unsigned>(value.size()));
    }
    if (python[0]) platform_environment_set("MORVAST_PYTHON", python);
    // CMake consults ZLIB_ROOT and CMAKE_PREFIX_PATH when it looks for packages, so the pack's
    // libraries are found ahead of others. Prefixes the user already had are kept behind the
    // pack's root.
    if (root[0]) {
        platform_environment_set("MORVAST_TOOLCHAIN_DIR", root);
        platform_environment_set("ZLIB_ROOT", root);
        const char* prefix = vessik_env_record().system.cmake_prefix_path.text;
        if (!prefix || !*prefix) {
            platform_environment_set("CMAKE_PREFIX_PATH", root);
        } else if (!std::strstr(prefix, root)) {
            const std::string v = std::string(root) + ":" + prefix;
            if (v.size() <= 8191) platform_environment_set("CMAKE_PREFIX_PATH", v.c_str());
        }
    }
}

// The former selection is emptied first, so a failed search leaves none selected. In that case the
// environment stays as it was.
int host_select_toolchain() {
    g_toolchain_bin[0] = 0;
    if (!resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return 0;
    activate_toolchain_path();
    return 1;
}

const char* host_selected_toolchain_bin() { return g_toolchain_bin; }

// Null or a path that is too long removes the pin. The pin has no effect until the next
// resolve_toolchain_bin.
void host_pin_toolchain_bin(const char* bin) {
    if (!bin || !tc_copy(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, bin)) g_cli_toolchain_bin[0] = 0;
}

// ---- Python and CMake ----------------------------------------------------------------------------
static bool usable_python(const char* path) {
    return path && *path && tc_is_file(path) && !python_path_is_store(path) && std::strlen(path) < sizeof g_python;
}

// Resolves the toolchain anew and does not read g_toolchain_bin, so it also works before a
// selection has been made.
int find_toolchain_python() {
    char bin[1400], root[1400], pyfolder[1400];
    if (!resolve_toolchain_bin(bin, sizeof bin) || !dirname_copy(root, sizeof root, bin) ||
        !join_path(pyfolder, sizeof pyfolder, root, "python") || !tc_is_dir(pyfolder))
        return 0;
    return python_exe_under_py_root(pyfolder, g_python, sizeof g_python);
}

// Order of trust: the two variables, the pack's own Python, then names on the search path. A
// variable that names an unusable program is passed over without a message.
int find_python() {
    for (const EnvText* var : {&vessik_env_record().native.morvast_python, &vessik_env_record().system.python}) {
        const char* v = var->value_or(nullptr);
        if (usable_python(v)) return tc_copy(g_python, sizeof g_python, v) ? 1 : 0;
    }
    if (find_toolchain_python()) return 1;
    for (const char* name : {"python3", "python"}) {
        char line[1100];
        // Asking the interpreter for sys.executable proves that it runs and turns a bare name into
        // a full path, which usable_python can then test.
        if (capture_cmd_first_line({name, "-c", "import sys; print(sys.executable)"}, line, sizeof line) &&
            usable_python(line))
            return tc_copy(g_python, sizeof g_python, line) ? 1 : 0;
    }
    // Last resort: the name is on the search path although its full path could not be confirmed,
    // so g_python then holds a bare name and not a path.
    for (const char* name : {"python3", "python"})
        if (!platform_process_find_program(name, {}).empty()) return tc_copy(g_python, sizeof g_python, name) ? 1 : 0;
    g_python[0] = 0;
    return 0;
}

// A variable that names no file is passed over. The last choice stores the bare name "cmake", so a
// success does not promise that g_cmake is a full path.
int find_cmake() {
    const char* v = vessik_env_record().system.cmake.value_or(nullptr);
    if (v && tc_is_file(v) && tc_copy(g_cmake, sizeof g_cmake, v)) return 1;
    char bin[1100], cmake[1100];
    if (resolve_toolchain_bin(bin, sizeof bin) && join_path(cmake, sizeof cmake, bin, "cmake") && tc_is_file(cmake) &&
        tc_copy(g_cmake, sizeof g_cmake, cmake))
        return 1;
    if (!platform_process_find_program("cmake", {}).empty()) return tc_copy(g_cmake, sizeof g_cmake, "cmake") ? 1 : 0;
    g_cmake[0] = 0;
    return 0;
}

// ---- the system's build tools ---------------------------------------------------------------------
// The version the project's CMakeLists.txt asks for in cmake_minimum_required (its lower bound when
// it names a range); empty when the project names none.
static std::string project_cmake_minimum() {
    char path[1500];
    if (!g_project_root[0] || !join_path(path, sizeof path, g_project_root, "CMakeLists.txt")) return "";
    const std::string text = tc_read_head(path, 65536);
    size_t at = 0;
    while ((at = text.find("cmake_minimum_required", at)) != std::string::npos) {
        // A mention in a comment does not count.
        const size_t line = text.rfind('\n', at);
        // Looks for a "#" from the start of the line on. One that stands before the end of the
        // command's name means the hit lies in a comment, and the search goes on behind it. The 22
        // is the length of the name.
        const size_t hash = text.find('#', line == std::string::npos ? 0 : line);
        at += 22;
        if (hash < at) continue;
        const size_t close = text.find(')', at);
        const size_t v = text.find("VERSION", at);
        // VERSION has to stand inside this call's parentheses; one found later belongs to some
        // other command.
        if (v == std::string::npos || v > close) return "";
        size_t b = text.find_first_not_of(" \t\r\n", v + 7);
        if (b == std::string::npos) return "";
        size_t e = b;
        // Single dots belong to the number, three in a row mark a range: "3.16...3.28" stops at
        // the first of the three and gives "3.16".
        while (e < text.size() && (std::isdigit(static_cast<unsigned char>(text[e])) || text[e] == '.') &&
               text.compare(e, 3, "...") != 0)
            ++e;
        return text.substr(b, e - b);
    }
    return "";
}

// Checks CMake, the build program and the compiler in turn and stops at the first that fails,
// whose reason goes to why. why may be null when just the answer is wanted. The order puts the
// compile test, the slowest, last.
int host_system_build_tools_ready(char* why, size_t cap) {
    auto fail = [&](const std::string& text) {
        if (why && cap) std::snprintf(why, cap, "%s", text.c_str());
        return 0;
    };
    const std::string cmake = platform_process_find_program("cmake", {});
    if (cmake.empty()) return fail("CMake was not found on the search path");
    char line[1100];
    if (!cmake_path_runs(cmake.c_str()) || !capture_cmd_first_line({cmake, "--version"}, line, sizeof line))
        return fail(std::string(kStepCmake) + " (" + cmake + ")");
    // Takes the line from its first digit: "cmake version 3.22.1" gives "3.22.1". Without any
    // digit the version counts as empty, which version_cmp ranks below any minimum that starts
    // with a number.
    const char* version = std::strpbrk(line, "0123456789");
    const std::string minimum = project_cmake_minimum();
    if (!minimum.empty() && version_cmp(version ? version : "", minimum.c_str()) == -1)
        return fail("CMake " + std::string(version ? version : "(no version)") + " is older than " + minimum +
                    ", which this project needs");
    if (platform_process_find_program("ninja", {}).empty() && platform_process_find_program("make", {}).empty())
        return fail("neither Ninja nor make was found on the search path");
    std::string compiler;
    // The first compiler found in this order is the one tested; if it fails the probe, the others
    // are not tried.
    for (const char* name : {"c++", "g++", "clang++"})
        if (compiler.empty()) compiler = platform_process_find_program(name, {});
    if (compiler.empty()) return fail("no C++ compiler (GCC or Clang) was found on the search path");
    if (!probe_compiles(compiler.c_str(), ".cpp", nullptr)) return fail(std::string(g_tc_check_step) + " (" + compiler + ")");
    return 1;
}

const char* host_python() { return g_python; }
const char* host_cmake() { return g_cmake; }

// ---- folders, pointers and repair ------------------------------------------------------------------
int set_dir_aside(const char* path, char* out) {
    // Renames the folder to a hidden name beside it: process 4242 turns "/c/latest" into
    // "/c/.old-4242-latest", or "/c/.old-4242.1-latest" if that is taken. The owner's id lets
    // aside_entry_fate tell a live install from a dead one. A path ending in a slash is refused,
    // as it has no last name. out must hold 1500 bytes.
    out[0] = 0;
    const size_t n = path ? std::strlen(path) : 0;
    if (n == 0 || path[n - 1] == '/' || path[n - 1] == '\\') return 0;
    char parent[1400];
    if (!dirname_copy(parent, sizeof parent, path)) return 0;
    const char* slash = std::strrchr(path, '/');
    const char* former = slash ? slash + 1 : path;
    const unsigned long pid = static_cast<unsigned long>(platform_process_self_id());
    for (int counter = 0; counter < 100; ++counter) {
        char name[300];
        const int len = counter == 0 ? std::snprintf(name, sizeof name, ".old-%lu-%s", pid, former)
                                     : std::snprintf(name, sizeof name, ".old-%lu.%d-%s", pid, counter, former);
        if (len < 0 || len >= static_cast<int>(sizeof name)) continue;
        char aside[1500];
        if (!join_path(aside, sizeof aside, parent, name) || tc_exists_any(aside)) continue;
        // A failed rename ends the attempt and is not retried under another name; errno is saved
        // at once, before another call can change it.
        if (!platform_file_rename_no_replace(path, aside)) {
            g_tc_aside_error = static_cast<unsigned>(errno);
            return 0;
        }
        std::memcpy(out, aside, std::strlen(aside) + 1);
        return 1;
    }
    return 0;
}

// Reads back the names made by set_dir_aside. 0 means leave it alone, 1 that its former name is
// free, 2 that the former name is taken. For 1 and 2 out holds the former path, so
// ".old-4242-latest" in "/c" gives "/c/latest". out must hold 1800 bytes.
int aside_entry_fate(const char* base, const char* name, char* out) {
    out[0] = 0;
    if (std::strncmp(name, ".old-", 5) != 0) return 0;
    const char* p = name + 5;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    // Eighteen digits always fit in a long long, so the conversion below cannot overflow.
    if (p == digits || p - digits > 18) return 0;
    const long long pid = std::strtoll(digits, nullptr, 10);
    if (*p == '.') {
        const char* d2 = ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (p == d2) return 0;
    }
    if (*p != '-' || !p[1]) return 0;
    const char* former = p + 1;
    // While another process with that id is running, its install may still need the folder. An
    // entry of this very process is taken as left over.
    if (pid != platform_process_self_id() && platform_process_id_running(pid)) return 0;
    if (!join_path(out, 1800, base, former)) {
        out[0] = 0;
        return 0;
    }
    return tc_exists_any(out) ? 2 : 1;
}

unsigned toolchain_aside_error() { return g_tc_aside_error; }

// Undoes what an install did when it stopped between setting a pack aside and putting the new one
// in place. Each base is handled alone, with at most 16 set-aside entries looked at.
void toolchain_put_back_set_aside() {
    char bases[12][1400];
    const int n = collect_toolchain_cache_bases(bases);
    for (int i = 0; i < n; ++i) {
        std::error_code ec;
        int listed = 0;
        for (fs::directory_iterator it(bases[i], ec), end; !ec && it != end && listed < 16; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.compare(0, 5, ".old-") != 0) continue;
            ++listed;
            char former[1800], aside[1800];
            if (aside_entry_fate(bases[i], name.c_str(), former) != 1) continue;
            // Only an entry with bin/cmake directly inside goes back, so a folder whose deletion
            // had already removed that file does not return as a pack.
            if (!join_path(aside, sizeof aside, bases[i], name.c_str()) || !pack_root_has_cmake_direct(aside)) continue;
            if (tc_readonly()) {
                tc_readonly_note("put back a pack an interrupted install left set aside", aside);
                continue;
            }
            // The name is tested again, and the rename refuses to replace, because another process
            // may have taken the name since the first look.
            if (!tc_exists_any(former) && platform_file_rename_no_replace(aside, former))
                std::fprintf(stderr,
                             "vessik-codegen: an install was interrupted; the toolchain pack it had set aside is put "
                             "back: %s\n",
                             former);
        }
    }
}

// Makes link lead to target, but a link that already holds a usable pack is kept and reported as
// success, even if it is a different pack. A caller that wants to move a pointer must clear the
// name first, as set_toolchain_latest_pointer does.
int junction_dir(const char* link, const char* target) {
    if (!tc_is_dir(target)) return 0;
    char pack[1400];
    if (tc_exists_any(link)) {
        if (unwrap_toolchain_pack_root(link, pack)) return 1;
        if (tc_readonly()) {
            tc_readonly_note("replace a toolchain folder by a link", link);
            return 0;
        }
        if (platform_path_is_link(link) || !tc_is_dir(link)) {
            remove_link_or_file(link);
        } else {
            // A real folder is renamed before it is deleted, so the name becomes free in one step,
            // and a deletion that stops halfway leaves its remains under the hidden name.
            char aside[1500];
            if (!set_dir_aside(link, aside)) return 0;
            rmtree_path(aside);
        }
    }
    if (tc_readonly()) {
        tc_readonly_note("make a toolchain link", link);
        return 0;
    }
    char parent[1400];
    if (!dirname_copy(parent, sizeof parent, link) || !mkdir_p(parent)) return 0;
    // The folder test after linking makes sure the new link really leads somewhere.
    return platform_folder_link(link, target) && tc_is_dir(link) ? 1 : 0;
}

// On false a part of the tree may already have been copied, so callers that need a whole pack
// check the result for themselves.
bool tc_copy_tree(const char* from, const char* to) {
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing,
             ec);
    return !ec;
}

// Makes base/latest lead to the given pack, by a link where possible and by a full copy otherwise.
// A real folder already there is kept aside until the new pointer works, and is moved back if it
// does not.
void set_toolchain_latest_pointer(const char* base, const char* pack_folder) {
    char root[1400], pointer[1400];
    if (!unwrap_toolchain_pack_root(pack_folder, root) || !join_path(pointer, sizeof pointer, base, "latest")) return;
    // Equal paths mean that the pack itself lies at latest; going on would set aside the very
    // folder the link should point to.
    if (pack_root_has_cmake_direct(pointer) && std::strcmp(pointer, root) == 0) return;
    if (tc_readonly()) {
        tc_readonly_note("move the latest pointer", pointer);
        return;
    }
    char aside[1500] = "";
    // Clearing the name comes before junction_dir, which would otherwise accept the old pack there
    // and change nothing.
    if (platform_path_is_link(pointer)) {
        remove_link_or_file(pointer);
    } else if (tc_is_dir(pointer)) {
        if (!set_dir_aside(pointer, aside)) return;
    }
    bool ok = junction_dir(pointer, root);
    if (!ok) {
        ok = mkdir_p(pointer) && tc_copy_tree(root, pointer) && pack_root_has_cmake_direct(pointer);
    }
    if (ok) {
        if (aside[0]) rmtree_path(aside);
    } else if (aside[0]) {
        // Clears whatever the failed attempt left under the name, so that the old folder can take
        // it again. A folder with a cmake inside is not deleted.
        if (platform_path_is_link(pointer))
            remove_link_or_file(pointer);
        else if (tc_is_dir(pointer) && !pack_root_has_cmake_direct(pointer))
            rmtree_path(pointer);
        if (!tc_exists_any(pointer)) platform_file_rename_no_replace(aside, pointer);
    }
}

int heal_broken_toolchain_pointers() {
    // Comes first because an interrupted install may have left latest missing, and the pack it put
    // aside has to be back before it can be checked.
    toolchain_put_back_set_aside();
    char bases[12][1400];
    const int n = collect_toolchain_cache_bases(bases);
    const char* failed_step = nullptr;
    for (int i = 0; i < n; ++i) {
        char latest[1400], root[1400], bin[1400];
        if (!join_path(latest, sizeof latest, bases[i], "latest") || !tc_exists_any(latest)) continue;
        if (unwrap_toolchain_pack_root(latest, root)) {
            if (!join_path(bin, sizeof bin, root, "bin")) continue;
            const char* recorded = tc_rejected_step_of(bin);
            if (recorded) {
                // A pack that failed earlier keeps its recorded reason, which saves running its
                // programs and the test compile again.
                failed_step = recorded;
            } else if (!toolchain_bin_is_healthy(bin)) {
                tc_reject(bin, g_tc_check_step);
                failed_step = g_tc_check_step;
            }
        } else if (platform_path_is_link(latest)) {
            if (tc_readonly())
                tc_readonly_note("remove a latest pointer that points at nothing", latest);
            else
                remove_link_or_file(latest);
        }
    }
    if (!failed_step) return 0;
    // The stamp and the selection may still name the pack that failed, so both go and the next
    // search starts fresh. The pack stays on disk. With several failures the note tells the last
    // one, and 1 is returned to report that there was any.
    clear_project_toolchain_stamp();
    tc_forget_selection();
    tc_set_repair_note(failed_step);
    return 1;
}

int harvest_store_python_toolchain(int) {
    // A Microsoft Store Python's private LocalCache folder does not exist on this system.
    return 0;
}

// Makes a pack from the older cache folder reachable in the shared one. Nothing happens without
// LOCALAPPDATA, without a usable old pack, or when the shared cache already has its own. The old
// folder stays in place, as latest becomes a link to it or a copy.
void migrate_legacy_vessik_toolchain() {
    char legacy[1400], base[1400], dest[1400], root[1400];
    const char* local = vessik_env_record().system.localappdata.value_or(nullptr);
    if (!local || !join_path(legacy, sizeof legacy, local, "vessik/toolchains/cmake-clang-v1/latest")) return;
    if (!unwrap_toolchain_pack_root(legacy, root)) return;
    if (!shared_toolchain_cache_base(base) || !join_path(dest, sizeof dest, base, "latest")) return;
    if (unwrap_toolchain_pack_root(dest, root)) return;
    if (tc_readonly()) {
        tc_readonly_note("promote the legacy toolchain cache", dest);
        return;
    }
    mkdir_p(base);
    if (!junction_dir(dest, legacy) && mkdir_p(dest)) tc_copy_tree(legacy, dest);
}

// The pin has to be set before host_select_toolchain, so that the search finds this pack ahead of
// any other. The variables serve child processes and the stamp later runs. When 0 is returned, the
// pin and the variables stay as set here.
int activate_installed_pack_root(const char* folder) {
    char root[1400], bin[1400];
    if (!unwrap_toolchain_pack_root(folder, root) || !join_path(bin, sizeof bin, root, "bin")) return 0;
    std::memcpy(g_cli_toolchain_bin, bin, std::strlen(bin) + 1);
    platform_environment_set("MORVAST_TOOLCHAIN_DIR", root);
    platform_environment_set("VESSIK_TOOLCHAIN_DIR", root);
    if (g_project_root[0]) write_project_toolchain_stamp(bin);
    host_select_toolchain();
    // find_cmake can also succeed with the bare name "cmake"; tc_is_file treats that as a path, so
    // a program merely found on PATH does not pass for the installed one.
    if (!find_cmake() || !tc_is_file(g_cmake) || !cmake_path_runs(g_cmake)) return 0;
    return toolchain_bin_is_healthy(bin);
}
