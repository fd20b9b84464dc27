// Setup side of the code-generation host: the generate job (the project's code generator run on
// the player's disc), the BIOS choice with the retail BIOS search, the generator's progress lines,
// the checks for generated sources and the loop-breaker note.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "runtime/native/codegen_host_impl.h"
#include "runtime/native/codegen_output.h"
#include "runtime/native/codegen_toolchain.h"
#include "runtime/native/codegen_toolchain_impl.h"
#include "runtime/platform/environment.h"
#include "runtime/platform/file.h"
#include "runtime/platform/process.h"
#include "runtime/state/crc32.h"

// Prepares, runs and checks one run of the project's generator. host_prepare_generate drives it:
// it tests the install folder, finds a toolchain and Python, records a multi-disc set, settles the
// BIOS, then spawns the generator and turns its output lines into progress reports. The chosen
// BIOS travels in the shared g_wizard_bios, where an empty text stands for the built-in one. A
// successful run leaves a time stamp below the project root; host_loop_breaker_note later compares
// that stamp with the sources really on disk and explains a run that did not produce them.
static char g_loop_breaker_note[1024];

static const char kNoPython[] =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or set MORVAST_PYTHON.";

// ---- generated outputs ---------------------------------------------------------------------------
bool game_dispatch_present() {
    char p[1100];
    return host_project_root()[0] && join_path(p, sizeof p, host_project_root(), cfg_game_dispatch()) &&
           tc_is_file(p);
}

// Reads the file as text and reports whether the symbol occurs in it. A file that cannot be opened
// counts as not naming it.
static bool dispatch_names_backend(const char* path, const char* symbol) {
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char piece[4096];
    bool found = false;
    // Pieces overlap by the symbol's length, so a name split between two reads is still seen.
    std::string carry;
    // One read yields at most 4095 characters, so a longer line arrives in several pieces and a
    // name can lie across the seam.
    while (!found && std::fgets(piece, sizeof piece, f)) {
        const std::string text = carry + piece;
        found = text.find(symbol) != std::string::npos;
        const size_t keep = std::strlen(symbol);
        // For the 24 characters of VesBIOS_psx_bios_backend the last 24 characters are put in
        // front of the next piece. After a newline nothing is carried, since a name cannot run
        // across two lines.
        carry = text.size() > keep && text.back() != '\n' ? text.substr(text.size() - keep) : "";
    }
    std::fclose(f);
    return found;
}

// Returns 0 as soon as one BIOS has both its _full.c and a _dispatch.c that names its backend
// symbol; the other BIOS is then not needed. Without a project root, or with a path too long for
// the buffers, the answer is 1, missing.
int bios_backends_missing() {
    char folder[1100], p[1200], leaf[128], symbol[128];
    if (!host_project_root()[0] || !join_path(folder, sizeof folder, host_project_root(), "vessik/generated")) return 1;
    for (const char* name : {"VesBIOS", "SCPH1001"}) {
        std::snprintf(leaf, sizeof leaf, "%s_full.c", name);
        // An absent _full.c rules out this BIOS only; the loop goes on to the next name.
        if (!join_path(p, sizeof p, folder, leaf) || !tc_is_file(p)) continue;
        std::snprintf(leaf, sizeof leaf, "%s_dispatch.c", name);
        std::snprintf(symbol, sizeof symbol, "%s_psx_bios_backend", name);
        // The existence of the dispatch file is not enough: for SCPH1001 it must contain
        // SCPH1001_psx_bios_backend.
        if (join_path(p, sizeof p, folder, leaf) && dispatch_names_backend(p, symbol)) return 0;
    }
    return 1;
}

bool sources_missing_now() { return !game_dispatch_present() || bios_backends_missing(); }

// A 0 means either that the sources are there or that the question cannot be answered, because the
// configuration is incomplete or no project root is found. The pointer is kept in g_cfg, so the
// record has to outlive this call.
int vessik_codegen_host_sources_missing(const CodegenHostConfig* cfg) {
    if (!cfg || !cfg->cmake_target || !cfg->exe_basename) return 0;
    // Set before the check, because sources_missing_now looks up the dispatch name through
    // cfg_game_dispatch, which takes no configuration argument.
    g_cfg = cfg;
    if (!host_project_root()[0] && !discover_project_root()) return 0;
    return sources_missing_now() ? 1 : 0;
}

// ---- generate stamp and loop breaker ----------------------------------------------------------------
static bool stamp_path(char* out, size_t cap) {
    return host_project_root()[0] && join_path(out, cap, host_project_root(), ".vessik_last_generate");
}

// Without a stamp host_loop_breaker_note returns null, so removing it silences the note until
// another run succeeds.
void host_clear_generate_stamp() {
    char p[1100];
    if (stamp_path(p, sizeof p)) platform_file_remove(p);
}

// Stores the current time as whole seconds in decimal text, the form host_loop_breaker_note reads
// back with atoll. Without a project root nothing is written.
static void write_generate_stamp() {
    char p[1100], text[32];
    if (!stamp_path(p, sizeof p)) return;
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::time(nullptr)));
    write_line_file(p, text);
}

// Returns null unless a recent successful run and missing sources come together. The text lies in
// a static buffer that the next note overwrites, so callers must not free it or keep it across
// calls.
const char* host_loop_breaker_note() {
    char p[1100], line[64];
    if (!stamp_path(p, sizeof p) || !read_line_file(p, line, sizeof line)) return nullptr;
    const long long stamp = std::atoll(line);
    const long long now = static_cast<long long>(std::time(nullptr));
    // atoll gives 0 for text that is no number, which is rejected here, as is a stamp from the
    // future after a clock change. The window is 21600 seconds, or six hours: a stamp exactly that
    // old still counts, one second more does not.
    if (stamp <= 0 || stamp > now || now - stamp > 21600) return nullptr;
    const bool dispatch = game_dispatch_present();
    const bool backends = !bios_backends_missing();
    if (dispatch && backends) return nullptr;
    std::string list;
    char folder[1100];
    if (join_path(folder, sizeof folder, host_project_root(), "generated")) {
        // With the error code the directory iterator does not throw on opening or advancing: an
        // absent or unreadable folder ends the loop, and the note is built from the names gathered
        // so far.
        std::error_code ec;
        bool full = false;
        static const std::string kSuffix = "_dispatch.c";
        for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // The size test must come first, since name.size() - kSuffix.size() would wrap around
            // for a name shorter than the suffix.
            if (full || name.size() < kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix))
                continue;
            const std::string add = (list.empty() ? "" : ", ") + name;
            // Keeps the list at 511 characters or fewer, leaving room in the 1024-byte note for
            // the advice after it. With 500 characters gathered and 20 to add, the first 11 are
            // taken and later names are skipped.
            if (list.size() + add.size() > 511) {
                list += add.substr(0, 511 - list.size());  // the name that does not fit ends it, cut
                full = true;
            } else {
                list += add;
            }
        }
    }
    std::snprintf(g_loop_breaker_note, sizeof g_loop_breaker_note,
                  "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ contains: "
                  "%s. Running Generate again will very likely loop \xE2\x80\x94 %s.",
                  dispatch ? "" : cfg_game_dispatch(), !dispatch && !backends ? " and " : "",
                  backends ? "" : "the BIOS backends under vessik/generated/",
                  list.empty() ? "no *_dispatch.c at all" : list.c_str(),
                  !dispatch ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                            : "Generate produced the game code but no BIOS backend, which normally means it had no "
                              "retail BIOS to work from. Select the PlayStation BIOS dump this port requires (named in "
                              "the README; it must be exactly 512 KB) in the launcher, then run Generate again");
    std::fprintf(stderr, "vessik-codegen: %s\n", g_loop_breaker_note);
    return g_loop_breaker_note;
}

// ---- preflight -------------------------------------------------------------------------------------
int host_preflight_project_root(char* err, size_t err_size) {
    const char* root = host_project_root();
    char tmp[300], msg[1600];
    if (temp_folder(tmp, sizeof tmp) && std::strncmp(root, tmp, std::strlen(tmp)) == 0) {
        std::snprintf(msg, sizeof msg,
                      "This game is running from a temporary folder (%s), usually because the downloaded ZIP was opened "
                      "without extracting it. Extract the whole ZIP to a normal folder, then run the game from there.",
                      root);
        set_job_text(err, err_size, msg);
        return 0;
    }
    char probe[1100];
    // Creating a real file tests what the run needs, whatever the permission bits say. A path too
    // long for the buffer takes the same branch as a failed open.
    FILE* f = join_path(probe, sizeof probe, root, ".vessik_write_probe") ? std::fopen(probe, "wb") : nullptr;
    if (!f) {
        std::snprintf(msg, sizeof msg,
                      "The install folder is not writable: %s. Move the game folder somewhere writable (e.g. your user "
                      "folder) or fix its permissions, then retry.",
                      root);
        set_job_text(err, err_size, msg);
        return 0;
    }
    std::fclose(f);
    // The file must be closed before it is removed, as some systems refuse to delete an open one.
    platform_file_remove(probe);
    return 1;
}

// ---- progress lines --------------------------------------------------------------------------------
void handle_progress_line(const char* line, HostProgressFn progress, void* user) {
    if (!line || line[0] != '{') return;
    char event[64] = "";
    json_get_string(line, "event", event, sizeof event, true);
    if (!std::strcmp(event, "result")) {
        char bin[1400] = "", root[1400];
        // The reported folder is pinned only if it exists on this machine; its parent then becomes
        // VESSIK_TOOLCHAIN_DIR. For /p/tc/bin that is /p/tc.
        if (json_get_string(line, "toolchain_bin", bin, sizeof bin, true) && tc_is_dir(bin)) {
            host_pin_toolchain_bin(bin);
            if (dirname_copy(root, sizeof root, bin)) platform_environment_set("VESSIK_TOOLCHAIN_DIR", root);
        }
        return;
    }
    char message[240] = "";
    if (!std::strcmp(event, "phase")) {
        char phase[64] = "";
        json_get_string(line, "message", message, sizeof message, true);
        json_get_string(line, "phase", phase, sizeof phase, true);
        // The value -1 stands for no known fraction, and it stays when the key is absent or no
        // number follows it.
        float pct = -1.0f;
        if (const char* at = std::strstr(line, "\"pct\":")) {
            // Skips the six characters of the quoted key with its colon, so p stands at the value
            // or at blanks before it.
            const char* p = at + 6;
            while (*p == ' ' || *p == '\t') ++p;
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            // strtod leaves end at p when it could convert nothing; this tells a real 0 from a
            // missing number.
            if (end != p) pct = static_cast<float>(v);
        }
        // The message wins over the phase name; with neither, the text is null and only the
        // fraction is passed on.
        const char* text = message[0] ? message : phase[0] ? phase : nullptr;
        report(progress, user, pct, text);
        return;
    }
    if (!std::strcmp(event, "log") || !std::strcmp(event, "error")) {
        if (json_get_string(line, "message", message, sizeof message, true)) report(progress, user, -1.0f, message);
    }
}

// ---- BIOS choice -------------------------------------------------------------------------------------
static bool retail_bios_matches(const char* path) {
    if (!tc_is_file(path)) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // The buffer is one byte larger than the 524288 of a valid dump. A larger file therefore reads
    // as 524289 and fails the size test, instead of passing on its first 512 KB.
    std::vector<unsigned char> data(524288 + 1);
    const size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    return n == 524288 && crc32_compute(data.data(), 524288) == kScph1001Crc32;
}

// The first SCPH-1001 dump near the project or the product: 1 with `g_wizard_bios` set.
static int find_retail_bios() {
    // The project root is searched before the folder of the product, so a dump near the project
    // wins when both have one.
    std::vector<std::string> bases;
    char exe_folder[1100];
    if (host_project_root()[0]) bases.emplace_back(host_project_root());
    if (g_exe_path[0] && dirname_copy(exe_folder, sizeof exe_folder, g_exe_path)) bases.emplace_back(exe_folder);
    // The order is the order of preference at each level; the empty entry means the level itself.
    static const char* const kFolders[] = {"bios", "", "system", "firmware", "vessik/bios", "vessik-v4/bios"};
    // The spellings in both cases matter on file systems that distinguish them.
    static const char* const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
    for (const std::string& base : bases) {
        char level[1100], parent[1100];
        if (!tc_copy(level, sizeof level, base.c_str())) continue;
        // Looks at the base and up to five folders above it. From /a/b/c the search goes on to
        // /a/b and then /a.
        for (int up = 0; up < 6; ++up) {
            for (const char* folder : kFolders) {
                char dir[1199], file[1299];
                if (!(folder[0] ? join_path(dir, sizeof dir, level, folder) : tc_copy(dir, sizeof dir, level))) continue;
                for (const char* name : kNames) {
                    if (!join_path(file, sizeof file, dir, name) || !retail_bios_matches(file)) continue;
                    // If no absolute path can be formed, the path as found is used; if that does
                    // not fit either, the search continues.
                    if (!absolutize_existing_file(file, g_wizard_bios, sizeof g_wizard_bios) &&
                        !tc_copy(g_wizard_bios, sizeof g_wizard_bios, file))
                        continue;
                    std::fprintf(stderr, "vessik-codegen: setup adopted retail BIOS %s\n", g_wizard_bios);
                    return 1;
                }
            }
            // At the top of the file system the parent equals the folder itself, which ends the
            // climb early.
            if (!dirname_copy(parent, sizeof parent, level) || std::strcmp(parent, level) == 0) break;
            std::memcpy(level, parent, sizeof level);
        }
    }
    return 0;
}

// 0 when the staged BIOS is gone; otherwise 1 with `g_wizard_bios` the image (empty: built-in).
static int choose_bios(char* err, size_t err_size) {
    // A BIOS already staged has precedence over any bios.cfg. If it has vanished the job stops
    // here, and does not quietly continue with another image.
    if (g_wizard_bios[0]) {
        char abs[1100];
        if (!absolutize_existing_file(g_wizard_bios, abs, sizeof abs)) {
            char msg[1200];
            std::snprintf(msg, sizeof msg, "Staged BIOS not found: %s", g_wizard_bios);
            set_job_text(err, err_size, msg);
            return 0;
        }
        std::memcpy(g_wizard_bios, abs, sizeof abs);
        return 1;
    }
    // An explicit choice with an empty path is a choice of the built-in BIOS, so neither the
    // bios.cfg files nor the search may override it.
    if (g_wizard_bios_explicit) return 1;
    // Holds at most three candidates in order of precedence: project root, product folder, working
    // directory. Only the last is added unconditionally.
    char places[3][1100] = {};
    int count = 0;
    char folder[1100];
    if (host_project_root()[0] && join_path(places[count], sizeof places[count], host_project_root(), "bios.cfg"))
        ++count;
    if (g_exe_path[0] && dirname_copy(folder, sizeof folder, g_exe_path) &&
        join_path(places[count], sizeof places[count], folder, "bios.cfg"))
        ++count;
    std::snprintf(places[count++], sizeof places[0], "bios.cfg");
    bool any = false;
    for (int i = 0; i < count; ++i) {
        char line[1100], abs[1100];
        if (!tc_is_file(places[i])) continue;
        // Set for a bios.cfg that merely exists, even if it is empty or names a file that is gone.
        // Such a file still prevents the search below.
        any = true;
        if (read_line_file(places[i], line, sizeof line) && absolutize_existing_file(line, abs, sizeof abs)) {
            std::memcpy(g_wizard_bios, abs, sizeof abs);
            return 1;
        }
    }
    // The result can be ignored: when nothing is found g_wizard_bios stays empty, which selects
    // the built-in BIOS.
    if (!any) find_retail_bios();
    return 1;
}

// ---- the generate job ------------------------------------------------------------------------------
// Records the confirmed disc set in game.toml through the project's disc-set script; a failure
// is only reported, the job goes on with the boot disc.
static void run_disc_set_script(HostProgressFn progress, void* user) {
    const int count = codegen_host_wizard_disc_count();
    // A single disc needs no recording, as the generator gets it through --disc.
    if (count <= 1 || !host_python()[0] || !g_cli_path[0] || !g_game_toml[0]) return;
    // Takes the later of the two separator kinds, so paths with mixed slashes are also cut at
    // their last component.
    const char* slash = std::strrchr(g_cli_path, '/');
    if (const char* b = std::strrchr(g_cli_path, '\\'); b && (!slash || b > slash)) slash = b;
    if (!slash || slash - g_cli_path > 1199) return;
    const std::string script =
        std::string(g_cli_path, static_cast<size_t>(slash - g_cli_path)) + "/tools/new_project_layout/update_disc_set.py";
    if (script.size() >= 1200 || !tc_is_file(script.c_str())) return;
    std::vector<std::string> argv = {host_python(), script, "--game-toml", g_game_toml};
    for (int i = 0; i < count; ++i) {
        // One empty slot abandons the whole step, so the script is not given a set with a gap.
        if (!codegen_host_wizard_disc(i)[0]) return;
        argv.emplace_back(codegen_host_wizard_disc(i));
    }
    size_t length = 0;
    // Estimates the length as a command line: each argument plus a separator, and two quotes
    // unless it starts with a dash. So --game-toml counts 12 and /d/a.cue counts 11. Above 4096
    // the step is skipped.
    for (const std::string& a : argv) length += a.size() + (a[0] == '-' ? 1 : 3);
    if (length > 4096) return;
    // These pointers refer into argv, which must not change until the run has ended; the null
    // entry marks the end of the list.
    std::vector<const char*> cargv;
    for (const std::string& a : argv) cargv.push_back(a.c_str());
    cargv.push_back(nullptr);
    report(progress, user, 0.03f, "Recording the disc set\xE2\x80\xA6");
    int code = 1;
    if (!run_cmdline_wait(cargv.data(), &code) || code != 0)
        report(progress, user, 0.03f, "Could not record every disc \xE2\x80\x94 continuing with the boot disc.");
}

// Returns 1 with the disc path in out, or 0 with a message for the player in err. It blocks until
// the generator has ended, and progress is called from inside this call.
int host_prepare_generate(const char* disc, char* out, int out_size, char* err, int err_size,
                          HostProgressFn progress, void* user) {
    // Negative sizes become 0 before the conversion to size_t, which would otherwise turn them
    // into huge capacities.
    const size_t ecap = err_size > 0 ? static_cast<size_t>(err_size) : 0;
    const size_t ocap = out_size > 0 ? static_cast<size_t>(out_size) : 0;
    if (!g_ready) return set_job_text(err, ecap, "Local codegen tools are not available."), 0;
    if (!disc || !*disc) return set_job_text(err, ecap, "No disc selected."), 0;
    if (!host_preflight_project_root(err, ecap)) return 0;
    // Installing a toolchain is tried only when the first selection fails. The selection is then
    // repeated, since it is what picks up the new pack and its Python.
    if (!select_toolchain_and_python()) {
        if (!host_project_root()[0]) return set_job_text(err, ecap, "Project root is not available."), 0;
        if (!host_ensure_toolchain_with_progress(1, nullptr, err, ecap, progress, user)) return 0;
        if (!select_toolchain_and_python()) return set_job_text(err, ecap, kNoPython), 0;
    }
    report(progress, user, 0.02f, "Starting vessik generate\xE2\x80\xA6");
    run_disc_set_script(progress, user);
    // Has to come before the settings are stored and the arguments are built, because both read
    // g_wizard_bios.
    if (!choose_bios(err, ecap)) return 0;
    // Runs before the generator starts, so the disc and BIOS are handed over for storing even if
    // generation then fails.
    host_persist_setup(nullptr, disc, g_wizard_bios);
    const bool with_bios = g_wizard_bios[0] && tc_is_file(g_wizard_bios);
    std::fprintf(stderr, "vessik-codegen: generate disc=%s bios=%s\n", disc, with_bios ? g_wizard_bios : "(VesBIOS)");

    const char* dispatch = cfg_game_dispatch();
    const char* marker = std::strrchr(dispatch, '/');
    if (const char* b = std::strrchr(dispatch, '\\'); b && (!marker || b > marker)) marker = b;
    marker = marker ? marker + 1 : dispatch;

    PlatformSpawnOptions o;
    o.argv = {host_python(), g_cli_path, "generate", "--project-root", host_project_root(), "--config", g_game_toml,
              "--disc", disc};
    // Without an image the option is left out altogether; an empty --bios value is not passed.
    if (with_bios) o.argv.insert(o.argv.end(), {"--bios", g_wizard_bios});
    o.argv.insert(o.argv.end(), {"--gen-marker", marker, "--json-progress"});
    o.working_dir = host_project_root();
    o.out = PlatformStdio::pipe;
    // Errors share the pipe with normal output, so one read loop sees both in order and the child
    // cannot stall on a second pipe that nobody drains.
    o.err = PlatformStdio::to_stdout;
    PlatformProcess* child = platform_process_spawn(o, nullptr);
    if (!child) return set_job_text(err, ecap, "Failed to spawn vessik generate."), 0;

    // Two notes in one buffer, filled by cli_tail_note: the general one in the first half, the
    // error line in the second. Zero filling makes both empty texts when no output arrives.
    char tail[2 * kCliNoteHalf] = {};
    std::string line;
    bool cut = false;
    // Each finished line goes both to the progress callback and into the notes used for a failure
    // message; clearing it readies the buffer for the next one.
    auto finish_line = [&] {
        handle_progress_line(line.c_str(), progress, user);
        cli_tail_note(tail, line.c_str());
        line.clear();
        cut = false;
    };
    char buf[512];
    for (;;) {
        const int64_t n = platform_process_read_stdout(child, buf, sizeof buf);
        // End of output and a read error both end the loop; the exit code below then decides about
        // success.
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i) {
            const char c = buf[i];
            // Dropping carriage returns makes lines ending in CR LF equal to those ending in LF.
            if (c == '\r') continue;
            if (c == '\n') {
                finish_line();
            } else if (line.size() < 16383) {
                line += c;
            } else {
                cut = true;
            }
        }
    }
    // A last line without a newline would otherwise be lost, and it may be the one that explains
    // the failure.
    if (!line.empty() || cut) finish_line();
    // Waiting only after the pipe is drained matters: a child blocked on a full pipe would never
    // end.
    int code = platform_process_wait(child);
    if (code < 0) code = 1;  // the status could not be read
    platform_process_destroy(child);

    const char* error_line = tail + kCliNoteHalf;
    const char* shown = tail;
    char msg[1200];
    // Exit code 3 is reported as a failed disc verification, separate from other failures. The
    // error line is preferred, then the general note, then a fixed text.
    if (code == 3) {
        if (error_line[0]) std::snprintf(msg, sizeof msg, "Disc verification failed: %s", error_line);
        else if (shown[0]) std::snprintf(msg, sizeof msg, "Disc verification failed: %s", shown);
        else std::snprintf(msg, sizeof msg, "Disc verification failed (wrong dump).");
        return set_job_text(err, ecap, msg), 0;
    }
    if (code != 0) {
        const long exit_code = static_cast<long>(static_cast<int32_t>(code));
        if (error_line[0]) std::snprintf(msg, sizeof msg, "vessik generate failed (exit %ld): %s", exit_code, error_line);
        else if (shown[0]) std::snprintf(msg, sizeof msg, "vessik generate failed (exit %ld): %s", exit_code, shown);
        else std::snprintf(msg, sizeof msg, "vessik generate failed (exit %ld).", exit_code);
        return set_job_text(err, ecap, msg), 0;
    }
    // Reached only with exit code 0, so the stamp marks completed runs and a failed one cannot
    // trigger the loop note.
    write_generate_stamp();
    set_job_text(out, ocap, disc);
    report(progress, user, 1.0f, "Generate complete");
    return 1;
}
