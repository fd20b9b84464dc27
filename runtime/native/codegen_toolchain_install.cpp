// Toolchain installation (archive or latest release) and the entry points the launcher calls.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/config/env/env_record.h"
#include "runtime/native/codegen_toolchain.h"
#include "runtime/native/codegen_toolchain_impl.h"
#include "runtime/native/toolchain_archive.h"
#include "runtime/platform/environment.h"
#include "runtime/platform/file.h"
#include "runtime/platform/process.h"

namespace fs = std::filesystem;

#ifndef VESSIK_TOOLCHAIN_RELEASE_WEB_DEFAULT
// Each default yields to a definition given on the compiler's command line, and at run time to the
// matching switch. It takes no trailing slash, because the addresses are built as "%s/%s/...".
#define VESSIK_TOOLCHAIN_RELEASE_WEB_DEFAULT "https://github.com"
#endif
#ifndef VESSIK_TOOLCHAIN_RELEASE_API_DEFAULT
#define VESSIK_TOOLCHAIN_RELEASE_API_DEFAULT "https://api.github.com"
#endif
#ifndef VESSIK_TOOLCHAIN_REPO_DEFAULT
// Owner and name with one slash between them. The same text is pasted into the download address,
// the API address and the release page address.
#define VESSIK_TOOLCHAIN_REPO_DEFAULT "morvast/cmake-clang-toolchain"
#endif

// Serves both as the last part of the download address and as the file name inside the temporary
// work folder, so it has to stay a plain name without a slash.
static const char kAsset[] = "cmake-clang-v1-linux-x64.zip";
// These texts are passed to say() as printf formats. This one takes exactly one string, the step
// at which the check stopped. Any literal percent sign added to one of them would have to be
// doubled.
static const char kCheckFailed[] =
    "The new toolchain pack did not pass its check: %s. The installed toolchain was not changed.";
static const char kCmakeMissing[] =
    "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).";
static const char kNotPutBack[] =
    "The new toolchain pack did not pass its check: %s. The installed toolchain could not be put back under its "
    "name. It was left in the same place, with .old- at the start of its name. Download the latest pack to "
    "install the toolchain again.";
static const char kTempFolderMsg[] =
    "The toolchain pack was not downloaded: %s. The installed toolchain was not changed. Check the free space and "
    "the permissions of the temporary folder, then try again.";

const char* toolchain_asset_name() { return kAsset; }

// Where the toolchain pack is fetched from: the switches, else the build's defaults.
static const char* release_web() {
    return vessik_env_record().native.vessik_toolchain_release_web.value_or(VESSIK_TOOLCHAIN_RELEASE_WEB_DEFAULT);
}
static const char* release_api() {
    return vessik_env_record().native.vessik_toolchain_release_api.value_or(VESSIK_TOOLCHAIN_RELEASE_API_DEFAULT);
}
static const char* release_repo() {
    return vessik_env_record().native.vessik_toolchain_repo.value_or(VESSIK_TOOLCHAIN_REPO_DEFAULT);
}

// Formats into the caller's buffer, cutting a text that is too long and always ending it with a
// zero. A null or zero-sized buffer drops the message, so callers needn't test for one. The
// arguments must not point into `err` itself.
static void say(char* err, size_t size, const char* fmt, ...) {
    if (!err || size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, size, fmt, ap);
    va_end(ap);
}

static void report(HostProgressFn progress, void* user, float f, const char* text) {
    if (progress) progress(user, f, text);
}

// Whether `folder` or one of its subfolders not starting with '.' provides a pack.
static bool staging_provides_pack(const char* folder) {
    char root[1400];
    if (unwrap_toolchain_pack_root(folder, root)) return true;
    std::error_code ec;
    // Iterating with an error code turns an unreadable folder into an early end of the loop, and
    // so into "no pack", instead of an exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (unwrap_toolchain_pack_root(it->path().c_str(), root)) return true;
    }
    return false;
}

// Expects `to` not to exist: the rename refuses to replace anything. In the copy branch the source
// goes only after the whole copy has succeeded, so a failed copy leaves `from` complete but may
// leave a partial `to` behind.
static bool move_tree(const char* from, const char* to) {
    if (platform_file_rename_no_replace(from, to)) return true;
    // Another volume: copy, then remove the source.
    if (!mkdir_p(to) || !tc_copy_tree(from, to)) return false;
    rmtree_path(from);
    return true;
}

// The tag a pack installs under: its sanitised version, or "offline".
static void pack_tag(const char* pack_root, char* tag, size_t cap) {
    char meta[1500], version[64] = "";
    if (join_path(meta, sizeof meta, pack_root, "morvast-toolchain.json"))
        // A version cut off by the read limit is no version: the tag names a folder.
        tc_find_quoted_value(tc_read_head(meta, 2047), "\"version\"", version, sizeof version, true);
    std::string t;
    for (const char* p = version; *p && t.size() < 79; ++p) {
        const char c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        t += keep ? c : '_';
    }
    // "." and ".." would name the base or its parent; "latest" is the pointer.
    if (t.empty() || t == "latest" || t == "." || t == "..") t = "offline";
    tc_copy(tag, cap, t.c_str());
}

// Removes the install folder and moves the set-aside one back: true when it is back.
static bool put_back(const char* install, const char* aside) {
    rmtree_path(install);
    if (tc_exists_any(install)) return false;
    return platform_file_rename_no_replace(aside, install);
}

// Deletes what older installs left in the shared base: only entries that provide a pack, and
// set-aside folders whose former name is taken again. Anything else is the user's.
static void prune_older_installs(const char* installed_root) {
    char base[1400];
    if (!shared_toolchain_cache_base(base) || !tc_is_dir(base)) return;
    // A pack installed outside the shared base gives no right to clear that base, so nothing is
    // removed then.
    if (!path_is_under_dir(installed_root, base) && !host_paths_same_file(installed_root, base)) return;
    if (tc_readonly()) {
        tc_readonly_note("prune older toolchain installs", base);
        return;
    }
    // Set-aside folders whose former name is free get that name back first. The loop below then
    // treats them like any other entry, and deletes a set-aside folder only when its former name
    // is occupied and it really holds a pack.
    toolchain_put_back_set_aside();
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        char path[1400];
        if (!join_path(path, sizeof path, base, name.c_str())) continue;
        if (name.compare(0, 5, ".old-") == 0) {
            char former[1800];
            if (aside_entry_fate(base, name.c_str(), former) == 2) {
                char pack[1400];
                if (unwrap_toolchain_pack_root(path, pack)) rmtree_path(path);
            }
            continue;
        }
        // Names with a leading dot, such as the staging folder, and the "latest" pointer are not
        // installs and stay.
        if (name[0] == '.' || tc_equal_nocase(name.c_str(), "latest")) continue;
        // Tested in both directions: the entry may contain the new pack root, as when the pack
        // sits in a subfolder of its tag folder, or may lie inside it. Either way, deleting it
        // would damage the pack just installed.
        if (path_is_under_dir(installed_root, path) || path_is_under_dir(path, installed_root)) continue;
        char pack[1400];
        if (!unwrap_toolchain_pack_root(path, pack)) continue;  // not a pack: left alone
        // A linked pack loses only its link here; the folder it points to stays untouched.
        if (platform_path_is_link(path)) {
            remove_link_or_file(path);
            continue;
        }
        char aside[1500];
        // Renaming comes before deleting, so a folder that refuses the rename is kept whole.
        // Deleting straight away could stop halfway and leave a damaged pack under a valid name.
        if (set_dir_aside(path, aside))
            rmtree_path(aside);
        else
            std::fprintf(stderr, "vessik-codegen: older toolchain is in use by another program; kept: %s\n", path);
    }
}

// Extracts into a staging folder, proves the pack there, and only then touches the install folder.
// An existing install of the same tag is renamed, not deleted, so it can return if the new pack
// fails after the move. The order that follows matters: move, set the "latest" pointer, link and
// stamp the project, activate, and only after that delete the set-aside folder and prune other
// installs. Returns 1 only when the new pack was activated. The archive itself is left to the
// caller.
int host_install_toolchain_from_zip(const char* archive, HostProgressFn progress, void* user, char* err,
                                    size_t err_size) {
    char base[1400];
    if (!shared_toolchain_cache_base(base)) {
        say(err, err_size, "Cannot resolve shared toolchain directory.");
        return 0;
    }
    if (tc_readonly()) {
        tc_readonly_note("install a toolchain pack", base);
        say(err, err_size,
            "The toolchain is read-only for this start (VESSIK_TOOLCHAIN_READONLY). Nothing was installed.");
        return 0;
    }
    char staging[1400];
    mkdir_p(base);
    // Staging lies inside the cache base so that the later move can usually be a plain rename. Its
    // leading dot makes pruning pass over it.
    if (!join_path(staging, sizeof staging, base, ".staging-host")) {
        say(err, err_size, "Staging path too long.");
        return 0;
    }
    report(progress, user, 0.45f, "Extracting portable cmake/clang…");
    if (!archive || !tc_is_file(archive)) {
        say(err, err_size, "Toolchain zip not found: %s", archive ? archive : "");
        return 0;
    }
    // Files left by an interrupted run would mix with the new pack. Whatever is still there after
    // the tree removal is removed as a single link or file.
    rmtree_path(staging);
    if (tc_exists_any(staging)) remove_link_or_file(staging);
    if (!mkdir_p(base) || !mkdir_p(staging)) {
        say(err, err_size, "Bad extract destination.");
        return 0;
    }
    std::string detail;
    const ArchiveExtract ex = toolchain_archive_extract(archive, staging, &detail);
    if (ex == ArchiveExtract::unsafe) {
        rmtree_path(staging);
        say(err, err_size, "Toolchain zip holds an unsafe entry: %s.", detail.c_str());
        return 0;
    }
    if (ex != ArchiveExtract::ok) {
        std::fprintf(stderr, "vessik-codegen: extracting %s failed: %s\n", archive, detail.c_str());
        say(err, err_size, "Failed to extract toolchain zip (tar exit %lu).", 1ul);
        return 0;
    }
    if (!staging_provides_pack(staging)) {
        say(err, err_size, "Toolchain zip missing bin/cmake.");
        return 0;
    }
    char new_root[1400];
    if (!unwrap_toolchain_pack_root(staging, new_root)) {
        // The pack sits one level further down than discovery looks: take the subfolder that has it.
        bool found = false;
        std::error_code ec;
        for (fs::directory_iterator it(staging, ec), end; !ec && it != end && !found; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.empty() && name[0] != '.') found = unwrap_toolchain_pack_root(it->path().c_str(), new_root);
        }
        if (!found) {
            rmtree_path(staging);
            say(err, err_size, "Extracted toolchain but cmake was not found.");
            return 0;
        }
    }
    char new_bin[1400];
    // Set beforehand because the bin path may not fit its buffer. The health check then never
    // runs, and the message would otherwise name a step left over from an earlier check.
    g_tc_check_step = kTcStepCmake;
    if (!join_path(new_bin, sizeof new_bin, new_root, "bin") || !toolchain_bin_is_healthy(new_bin)) {
        rmtree_path(staging);
        say(err, err_size, kCheckFailed, g_tc_check_step);
        return 0;
    }
    char tag[80], install[1400];
    pack_tag(new_root, tag, sizeof tag);
    if (!join_path(install, sizeof install, base, tag)) {
        rmtree_path(staging);
        say(err, err_size, "Install path too long.");
        return 0;
    }
    report(progress, user, 0.70f, "Installing into shared toolchain cache…");
    char aside[1500] = "";
    // A link under the tag's name is simply dropped, and its target is kept. `aside` stays empty
    // in that case, and later code reads an empty `aside` as "nothing to put back".
    if (platform_path_is_link(install)) {
        remove_link_or_file(install);
    } else if (tc_exists_any(install) && !set_dir_aside(install, aside)) {
        rmtree_path(staging);
        if (g_tc_aside_error == EBUSY)
            say(err, err_size,
                "Another program holds the installed toolchain folder open (EBUSY). The toolchain was not changed. "
                "Close the programs that use it, for example a running build, and try again.");
        else if (g_tc_aside_error == EACCES)
            say(err, err_size,
                "The system refused to rename the installed toolchain folder (EACCES, access denied). The toolchain "
                "was not changed. A file in it may be open in another program, or the folder may be protected.");
        else
            say(err, err_size,
                "The installed toolchain folder could not be renamed (system error %ld). The toolchain was not "
                "changed.",
                static_cast<long>(g_tc_aside_error));
        return 0;
    }
    mkdir_p(base);
    // If the archive wraps the pack in a folder, new_root is a subfolder of staging, and the
    // wrapper remains after the move and must be deleted. If the archive's top level is the pack,
    // moving new_root moves staging itself.
    const bool root_is_staging = std::strcmp(new_root, staging) == 0;
    move_tree(new_root, install);
    if (!root_is_staging) rmtree_path(staging);
    char installed[1400];
    // Looked up again at the new place, because the pack root may be the install folder or a
    // folder within it. Everything below uses `installed`, not `install`.
    if (!unwrap_toolchain_pack_root(install, installed)) {
        if (aside[0]) put_back(install, aside);
        rmtree_path(staging);
        say(err, err_size, "Installed toolchain missing bin/cmake.");
        return 0;
    }
    // Installing a tag again reuses its path, and that path may have been rejected earlier in this
    // process.
    tc_rejected_clear();
    // Has to precede activation, whose second attempt goes through base/latest.
    set_toolchain_latest_pointer(base, installed);
    report(progress, user, 0.85f, "Activating toolchain…");
    if (tc_readonly()) {
        tc_readonly_note("link the pack into the project", g_project_root);
    } else if (g_project_root[0]) {
        char link[1400], have[1400], bin[1400];
        if (join_path(link, sizeof link, g_project_root, "toolchain")) {
            // A link of ours to another install would dangle once pruning removes that install.
            if (platform_path_is_link(link) && !host_paths_same_file(link, installed)) remove_link_or_file(link);
            // Only a missing or packless "toolchain" entry is linked. A project folder that
            // already provides a pack of its own is kept as it is.
            if (!unwrap_toolchain_pack_root(link, have)) junction_dir(link, installed);
        }
        if (join_path(bin, sizeof bin, installed, "bin")) write_project_toolchain_stamp(bin);
    }
    char latest[1400];
    if (!activate_installed_pack_root(installed) &&
        !(join_path(latest, sizeof latest, base, "latest") && activate_installed_pack_root(latest))) {
        const char* step = g_tc_check_step;
        if (aside[0] && !put_back(install, aside)) {
            if (*step)
                say(err, err_size, kNotPutBack, step);
            else
                say(err, err_size, kCmakeMissing);
            return 0;
        }
        // The pointer was set to the new pack above. With the older folder back under its name,
        // the pointer has to be set again to match.
        if (aside[0]) set_toolchain_latest_pointer(base, install);
        if (*step)
            say(err, err_size, kCheckFailed, step);
        else
            say(err, err_size, kCmakeMissing);
        return 0;
    }
    // Reached only after activation succeeded. Until then the set-aside folder is the sole way
    // back to the previous install.
    if (aside[0]) rmtree_path(aside);
    report(progress, user, 0.92f, "Removing older toolchain installs…");
    prune_older_installs(installed);
    return 1;
}

// Downloads the asset into a work folder of its own, hands the file to the zip installer and
// removes the work folder on success and failure alike. When the installer was reached, its answer
// and its error text are passed on unchanged.
int host_download_and_install_toolchain(HostProgressFn progress, void* user, char* err, size_t err_size) {
    if (tc_readonly()) {
        tc_readonly_note("download a toolchain pack", kAsset);
        say(err, err_size,
            "The toolchain is read-only for this start (VESSIK_TOOLCHAIN_READONLY). Nothing was downloaded.");
        return 0;
    }
    char url[512];
    const int n =
        std::snprintf(url, sizeof url, "%s/%s/releases/latest/download/%s", release_web(), release_repo(), kAsset);
    // snprintf returns the full length it needed, so a value of 512 or more means the address was
    // cut off. It is reported like a failed download instead of being requested.
    if (n < 0 || n >= static_cast<int>(sizeof url)) {
        say(err, err_size, "Toolchain download failed (curl exit %lu). Check network / curl.", 1ul);
        return 0;
    }
    const std::string temp = platform_temp_folder();
    if (temp.empty() || temp.size() > 511) {
        say(err, err_size, "The temporary folder is not known.");
        return 0;
    }
    // The process id keeps two running programs from writing into the same folder.
    const std::string work = temp + "vessik-tc-" + std::to_string(platform_process_self_id());
    if (!mkdir_p(work.c_str())) {
        say(err, err_size, kTempFolderMsg, "the temporary folder could not be created");
        return 0;
    }
    int answer = 0;
    char file[1400];
    report(progress, user, 0.10f, "Downloading portable cmake/clang…");
    if (!join_path(file, sizeof file, work.c_str(), kAsset)) {
        say(err, err_size, "Bad download destination.");
    } else {
        // With any older file gone, finding the file after exit status 0 proves that this run
        // wrote it.
        platform_file_remove(file);
        // Certificates are verified (no option turns that off); the new pack is then proved by
        // the health check before it is activated.
        const int code = tc_run({"curl", "-fsSL", "--retry", "3", "--retry-delay", "2", "-o", file, url}, false, nullptr);
        const unsigned long shown = code < 0 ? 1ul : static_cast<unsigned long>(code);
        if (code == 0 && tc_is_file(file))
            answer = host_install_toolchain_from_zip(file, progress, user, err, err_size);
        else if (code == 0 || code == 23)
            say(err, err_size, kTempFolderMsg, "the pack could not be written into the temporary folder");
        else
            say(err, err_size, "Toolchain download failed (curl exit %lu). Check network / curl.", shown);
    }
    rmtree_path(work.c_str());
    return answer;
}

// ---- service entry points ------------------------------------------------------------------------
int host_portable_cmake_ready() {
    if (!find_cmake() || !tc_is_file(g_cmake) || !cmake_path_runs(g_cmake)) return 0;
    if (!active_toolchain_meets_min()) return 0;
    if (!g_toolchain_bin[0] && !resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return 0;
    return toolchain_bin_is_healthy(g_toolchain_bin);
}

// Pointers are healed first so that discovery meets the repaired ones. The project stamp and the
// current selection are dropped before discovery runs, so it starts without either.
static void repair_step() {
    heal_broken_toolchain_pointers();
    clear_project_toolchain_stamp();
    tc_forget_selection();
    host_select_toolchain();
}

// Begins with a blank because it is inserted directly after "will not run". A pack whose CMake
// works can still fail the readiness test on its version, and this tells the player so.
static const char* min_note() { return tc_min_version_test_on() ? " (or is below MORVAST_TOOLCHAIN_MIN_VERSION)" : ""; }

static int ensure_from_zip(const char* archive, char* err, size_t err_size, HostProgressFn progress, void* user) {
    if (!host_install_toolchain_from_zip(archive, progress, user, err, err_size)) return 0;
    // An installed pack is not yet a usable one: readiness is asked of whatever discovery and
    // activation settled on, including the minimum version. A failure here leaves the installed
    // pack in the cache.
    if (host_portable_cmake_ready()) return 1;
    say(err, err_size,
        "Toolchain zip installed but cmake will not run%s. Try another pack, or set MORVAST_TOOLCHAIN_DIR to a pack "
        "whose bin/cmake passes --version.",
        min_note());
    return 0;
}

static int ensure_by_download(char* err, size_t err_size, HostProgressFn progress, void* user) {
    if (!host_download_and_install_toolchain(progress, user, err, err_size)) return 0;
    if (host_portable_cmake_ready()) return 1;
    char base[1400] = "";
    shared_toolchain_cache_base(base);
    say(err, err_size,
        "Downloaded toolchain is present but cmake will not run%s. Check %s/<tag>/bin/cmake --version, or set "
        "MORVAST_TOOLCHAIN_DIR.",
        min_note(), base);
    return 0;
}

// Works down a list and stops at the first success: the pack already selected, a harvested one,
// the caches after repair, the given zip, the system's build tools, and last a download, in mode 1
// only. Mode 2 skips the search and goes straight to the zip or the download. A given zip is final
// in every mode: if it fails, neither the system's tools nor a download is tried.
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* err, size_t err_size,
                                        HostProgressFn progress, void* user) {
    if (!g_project_root[0]) {
        say(err, err_size, "Project root is not available.");
        return 0;
    }
    migrate_legacy_vessik_toolchain();
    host_select_toolchain();
    const bool have_zip = archive && *archive;
    // No readiness test comes first here, since an update is wanted even when the present pack
    // works. The system's build tools are not accepted as a substitute either.
    if (mode == 2) {
        report(progress, user, 0.03f, "Preparing toolchain update…");
        repair_step();
        if (have_zip) {
            report(progress, user, 0.05f, "Installing toolchain from zip…");
            return ensure_from_zip(archive, err, err_size, progress, user);
        }
        report(progress, user, 0.05f, "Downloading toolchain update…");
        return ensure_by_download(err, err_size, progress, user);
    }
    if (host_portable_cmake_ready()) return 1;
    report(progress, user, 0.02f, "Checking for an existing portable toolchain…");
    if (harvest_store_python_toolchain(1)) {
        host_select_toolchain();
        if (host_portable_cmake_ready()) return 1;
    }
    report(progress, user, 0.03f, "Repairing broken toolchain cache if needed…");
    repair_step();
    if (host_portable_cmake_ready()) return 1;
    if (have_zip) {
        report(progress, user, 0.05f, "Installing toolchain from zip…");
        return ensure_from_zip(archive, err, err_size, progress, user);
    }
    // Without a pack, the machine's own build tools serve when they can; the player hears why they
    // cannot before whatever the pack's road answers.
    char system_why[320];
    if (host_system_build_tools_ready(system_why, sizeof system_why)) return 1;
    // Collected apart from `err`, because the final message is formatted into `err` with this text
    // as an argument, and source and destination of one vsnprintf call must not overlap.
    char pack_err[640] = "";
    int ok = 0;
    if (mode == 0) {
        say(pack_err, sizeof pack_err,
            "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
            "MORVAST_TOOLCHAIN_DIR.");
    } else {
        report(progress, user, 0.05f, "Downloading latest portable cmake/clang…");
        ok = ensure_by_download(pack_err, sizeof pack_err, progress, user);
    }
    // Joins both reasons, the system's first. In mode 0 the second is the advice to allow a
    // download, pick a zip or set the folder.
    if (!ok) say(err, err_size, "The system's build tools cannot be used: %s. %s", system_why, pack_err);
    return ok;
}

// Answers without downloading or installing from a zip, but it does change state: it migrates,
// heals pointers, and may reject packs and clear the project stamp. If no pack passes and nothing
// can be harvested, the system's build tools decide the answer.
int host_toolchain_is_ready() {
    if (!g_project_root[0]) return 0;
    g_tc_repair_note[0] = 0;
    migrate_legacy_vessik_toolchain();
    heal_broken_toolchain_pointers();
    // At most three selections are tried. A bin folder that fails its health check is put on the
    // rejected list before discovery runs again, so that the next round can come to another one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!host_select_toolchain()) break;
        if (host_portable_cmake_ready()) return 1;
        // Not ready although healthy means another condition failed, for example the minimum
        // version. Such a pack is not put on the rejected list.
        if (toolchain_bin_is_healthy(g_toolchain_bin)) continue;
        tc_reject(g_toolchain_bin, g_tc_check_step);
        clear_project_toolchain_stamp();
        tc_forget_selection();
        // Only the first failure is kept for the player; later rounds do not overwrite it.
        if (!g_tc_repair_note[0]) tc_set_repair_note(g_tc_check_step);
    }
    if (!harvest_store_python_toolchain(0)) return host_system_build_tools_ready(nullptr, 0);
    // The bin folder pinned from the code generator's report takes precedence over the one found
    // by discovery. Its parent folder is then checked as a pack root.
    const char* bin = g_cli_toolchain_bin[0] ? g_cli_toolchain_bin : g_toolchain_bin;
    char root[1400], pack[1400];
    if (!bin[0] || !dirname_copy(root, sizeof root, bin) || !unwrap_toolchain_pack_root(root, pack)) return 0;
    if (!tc_pack_meets_min(root)) return 0;
    return host_portable_cmake_ready();
}

// Leaves `out` empty when no pack is selected or its version can't be read. It runs discovery
// anew, so asking for the version also renews the module's selection.
void host_local_toolchain_version(char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    char root[1400], version[64];
    if (!host_select_toolchain() || !dirname_copy(root, sizeof root, g_toolchain_bin)) return;
    if (read_pack_version(root, version)) {
        std::strncpy(out, version, size - 1);
        out[size - 1] = 0;
    }
}

// Asks the release API first and, if that request fails, follows the release page's redirect and
// reads the tag from the final address. Returns 1 only with a non-empty tag in `out`, which needs
// room for at least one character and the closing zero.
int host_remote_toolchain_version(char* out, size_t size) {
    if (!out || size < 2) return 0;
    out[0] = 0;
    const char* repo = release_repo();
    char api[320], page[512];
    int n = std::snprintf(api, sizeof api, "%s/repos/%s/releases/latest", release_api(), repo);
    if (n < 0 || n >= static_cast<int>(sizeof api)) return 0;
    n = std::snprintf(page, sizeof page, "%s/%s/releases/latest", release_web(), repo);
    if (n < 0 || n >= static_cast<int>(sizeof page)) return 0;
    const std::string temp = platform_temp_folder();
    if (temp.empty() || temp.size() > 511) return 0;
    const std::string file = temp + "vessik-tc-latest-" + std::to_string(platform_process_self_id()) + ".json";
    platform_file_remove(file.c_str());
    std::string text;
    // The limits are curl's own, because tc_run waits for as long as the program runs. With 15
    // seconds for this request and 15 for the fallback, an unreachable network holds the caller
    // for about half a minute at most.
    const int code = tc_run({"curl", "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-A", "vessik-codegen", "-H",
                             "Accept: application/vnd.github+json", "-o", file, api},
                            false, nullptr);
    if (code == 0 && tc_is_file(file.c_str())) {
        text = tc_read_head(file.c_str(), 8191);
    } else {
        // The release page redirects to ".../releases/tag/<tag>": curl prints where it ended up.
        char line[1100];
        if (!capture_cmd_first_line({"curl", "-fsSIL", "--connect-timeout", "5", "--max-time", "15", "-A",
                                     "vessik-codegen", "-o", "/dev/null", "-w", "%{url_effective}", page},
                                    line, sizeof line)) {
            platform_file_remove(file.c_str());
            return 0;
        }
        text = line;
    }
    platform_file_remove(file.c_str());
    // Both sources end up in `text`. A JSON reply has the key, while a redirect address does not
    // and is handled by the path search below.
    const size_t key = text.find("\"tag_name\"");
    if (key != std::string::npos) {
        tc_find_quoted_value(text.substr(key), "\"tag_name\"", out, size);
        return out[0] ? 1 : 0;
    }
    const size_t mark = text.find("/releases/tag/");
    if (mark != std::string::npos) {
        // 14 is the length of "/releases/tag/". From ".../releases/tag/v1.3.0?x" this takes
        // "v1.3.0?x" and cuts it at the question mark to "v1.3.0". Without a stop character
        // find_first_of returns npos, and the minimum keeps the whole text.
        std::string tag = text.substr(mark + 14);
        tag.resize(std::min(tag.find_first_of("\"\n\r #'?"), tag.size()));
        if (tag.size() > size - 1) tag.resize(size - 1);
        tc_copy(out, size, tag.c_str());
        return out[0] ? 1 : 0;
    }
    return 0;
}

// Reports an update only when both versions are known and the local one is lower: "1.2.0" against
// "v1.3.0" gives 1, since the comparison skips the leading v. With no local pack, or no answer
// from the network, the result is 0. Both buffers are emptied before the early returns, so the
// caller never reads old text.
int host_toolchain_update_available(char* local, size_t local_size, char* remote, size_t remote_size) {
    if (local && local_size) local[0] = 0;
    if (remote && remote_size) remote[0] = 0;
    if (vessik_env_record().native.morvast_toolchain_skip_update.on) return 0;
    if (!g_project_root[0]) return 0;
    migrate_legacy_vessik_toolchain();
    char lv[64] = "", rv[128] = "";
    host_local_toolchain_version(lv, sizeof lv);
    const int got = host_remote_toolchain_version(rv, sizeof rv);
    if (local && local_size) {
        std::strncpy(local, lv, local_size - 1);
        local[local_size - 1] = 0;
    }
    if (remote && remote_size) {
        std::strncpy(remote, rv, remote_size - 1);
        remote[remote_size - 1] = 0;
    }
    return lv[0] && got && rv[0] && version_cmp(lv, rv) == -1 ? 1 : 0;
}

// Points into the module's own buffer, which the next readiness check clears. A caller that needs
// the text longer has to copy it.
const char* host_toolchain_repair_note() { return g_tc_repair_note[0] ? g_tc_repair_note : nullptr; }
