// Installation from archives, downloads from file:// releases, and the service entry points.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "runtime/native/codegen_toolchain.h"
#include "runtime/native/toolchain_archive.h"
#include "runtime/platform/process.h"
#include "tests/toolchain/toolchain_fixture.h"

namespace {

struct Progress {
    std::vector<std::string> texts;
    // A static function fits the plain callback pointer; the object comes back through user. The
    // fraction is dropped, and the text is copied into a string, so it must not be null.
    static void cb(void* user, float, const char* text) { static_cast<Progress*>(user)->texts.push_back(text); }
};

// The version that the CMake on the search path prints ("cmake version 3.25.1" gives 3.25.1).
std::string system_cmake_version() {
    // The shell looks cmake up on the current PATH, so a program placed there by fake_program
    // would answer here.
    FILE* p = popen("cmake --version", "r");
    char line[256] = "";
    if (p) {
        if (!std::fgets(line, sizeof line, p)) line[0] = 0;
        pclose(p);
    }
    std::string v = line;
    // With no digit in the line, find_first_of gives npos and the whole text is erased, so a
    // missing cmake yields an empty version.
    v.erase(0, v.find_first_of("0123456789"));
    return v.substr(0, v.find_first_of(" \n"));
}

}  // namespace

class ToolchainInstall : public ToolchainEnv {
protected:
    int install(const fs::path& zip) {
        // Emptied first, so that a message left by an earlier call cannot satisfy a check on this
        // one.
        err[0] = 0;
        return host_install_toolchain_from_zip(zip.c_str(), &Progress::cb, &progress, err, sizeof err);
    }
    char err[640];
    // Not cleared between installs: the texts of all install calls in a test pile up in order.
    Progress progress;
};

TEST_F(ToolchainInstall, InstallsFromTheRootOrOneFolderUnderItsTag) {
    struct Row {
        // tag is the folder name expected under the shared base. A version that is missing,
        // unreadable or equal to "latest", the name of the pointer link, falls back to "offline";
        // a slash or colon becomes an underscore, so "a/b:c" gives "a_b_c".
        std::string prefix, version, tag;
    } rows[] = {
        {"", "1.0.14", "1.0.14"},
        {"cmake-clang-v1", "1.0.15", "1.0.15"},
        {"", "latest", "offline"},
        {"pack", "", "offline"},
        // The closing quote lies past the part of the metadata that is read.
        {"", "1.0.16" + std::string(2100, 'x'), "offline"},
        {"", "a/b:c", "a_b_c"},
    };
    // The rows are about naming only; the minimum version has its own check in ToolchainService,
    // where 1.0.10 is refused.
    set_env("MORVAST_TOOLCHAIN_MIN_VERSION", "off");
    // All rows install into the same base, so each one also meets what the row before left there.
    // The consecutive "offline" rows replace a folder of the same name.
    for (const Row& r : rows) {
        const fs::path zip = tmp / ("p" + r.tag + ".zip");
        write_zip(zip, pack_members(r.prefix, r.version));
        ASSERT_EQ(install(zip), 1) << r.prefix << "/" << r.version.substr(0, 20) << ": " << err;
        EXPECT_TRUE(fs::is_regular_file(shared_base() / r.tag / "bin/cmake")) << r.tag;
        // The pointer is a link with an absolute target, so it is compared with the full path of
        // the tag folder.
        EXPECT_EQ(fs::read_symlink(shared_base() / "latest"), shared_base() / r.tag);
        EXPECT_FALSE(fs::exists(shared_base() / ".staging-host")) << r.tag;
        // Older installs are pruned: only the new one, the pointer and hidden entries remain.
        std::vector<std::string> want{r.tag, "latest"};
        // names_in returns sorted names, and "latest" sorts after "1.0.14" but before "offline".
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names_in(shared_base()), want) << r.tag;
        EXPECT_EQ(fs::path(host_selected_toolchain_bin()), shared_base() / r.tag / "bin");
        EXPECT_EQ(read_file(project() / "toolchain/.vessik-bin"), (shared_base() / r.tag / "bin").string() + "\n");
    }
    // The list spans all rows: front is the first step of the first install, back the last step of
    // the last one.
    EXPECT_EQ(progress.texts.front(), "Extracting portable cmake/clang…");
    EXPECT_EQ(progress.texts.back(), "Removing older toolchain installs…");
}

TEST_F(ToolchainInstall, SameTagTwiceReplacesItAndEmptiesTheRejectedList) {
    const fs::path zip = tmp / "p.zip";
    write_zip(zip, pack_members("", "1.0.14"));
    ASSERT_EQ(install(zip), 1) << err;
    // The marker is not part of the pack, so it survives only if the folder is left alone or
    // merely written over.
    tmp.write("xdg/morvast/toolchains/cmake-clang-v1/1.0.14/marker", "first");
    make_pack(tmp / "bad", "1.0.14", PackKind::no_compile);
    // The variable's pack comes before the shared base in the search, so the broken one is tried
    // first and the installed one is reached after it.
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "bad").string());
    host_toolchain_reset();  // forget the pin the install left
    EXPECT_EQ(host_toolchain_is_ready(), 1);  // the bad pack is rejected on the way
    EXPECT_EQ(toolchain_rejected_count(), 1);
    ASSERT_EQ(install(zip), 1) << err;
    // The marker is gone, so the folder was replaced as a whole and not unpacked over the old one.
    EXPECT_FALSE(fs::exists(shared_base() / "1.0.14/marker"));
    EXPECT_EQ(names_in(shared_base()), (std::vector<std::string>{"1.0.14", "latest"}));
    // A successful install clears the rejections, although the variable still names the broken
    // pack.
    EXPECT_EQ(toolchain_rejected_count(), 0);
}

TEST_F(ToolchainInstall, FailingNewPackChangesNothing) {
    const fs::path good = tmp / "good.zip";
    write_zip(good, pack_members("", "1.0.14"));
    ASSERT_EQ(install(good), 1) << err;
    tmp.write("xdg/morvast/toolchains/cmake-clang-v1/1.0.14/marker", "first");
    const fs::path bad = tmp / "bad.zip";
    // The broken pack carries the tag of the installed one. It would take over that very folder if
    // the check came after the swap.
    write_zip(bad, pack_members("", "1.0.14", PackKind::no_compile));
    EXPECT_EQ(install(bad), 0);
    EXPECT_STREQ(err,
                 "The new toolchain pack did not pass its check: a one-line test program did not compile and link. The "
                 "installed toolchain was not changed.");
    EXPECT_EQ(read_file(shared_base() / "1.0.14/marker"), "first");
    // Hidden names would show up here too, so this also proves that no staging folder is left
    // behind.
    EXPECT_EQ(names_in(shared_base()), (std::vector<std::string>{"1.0.14", "latest"}));
    // Archives without a pack, missing or unreadable ones.
    write_zip(tmp / "empty.zip", {{"readme.txt", "hi"}});
    EXPECT_EQ(install(tmp / "empty.zip"), 0);
    EXPECT_STREQ(err, "Toolchain zip missing bin/cmake.");
    EXPECT_EQ(install(tmp / "nothing.zip"), 0);
    EXPECT_EQ(std::string(err), "Toolchain zip not found: " + (tmp / "nothing.zip").string());
    tmp.write("junk.zip", "not an archive at all");
    EXPECT_EQ(install(tmp / "junk.zip"), 0);
    EXPECT_STREQ(err, "Failed to extract toolchain zip (tar exit 1).");
    // Checked once more at the end, to cover the three archives that never got as far as a pack
    // check.
    EXPECT_EQ(read_file(shared_base() / "1.0.14/marker"), "first");
}

// The chained links show why judging each target by its text is not enough. bin/up points to "..",
// which is the pack's root. The target "bin/up/.." of out reads like bin, but followed through the
// link it is the folder above the root. In the next row lib/via leads to that same folder, so a
// file listed below it would land outside even though its own name looks harmless.
TEST_F(ToolchainInstall, RefusesUnsafeMembersAndWritesNothing) {
    struct Row {
        std::vector<ArchiveMember> bad;
        const char* shown;  // zip readers turn a backslash into a slash
        bool tar;
    } rows[] = {
        {{{"/etc/evil", "x"}}, "/etc/evil", false},
        {{{"bin/../../evil", "x"}}, "bin/../../evil", false},
        {{{"..\\evil", "x"}}, "../evil", false},
        {{{"bin/out", "../../../outside", ArchiveMember::symlink}}, "bin/out", false},
        {{{"bin/abs", "/etc", ArchiveMember::symlink}}, "bin/abs", false},
        {{{"bin/win", "..\\..\\outside", ArchiveMember::symlink}}, "bin/win", false},
        // Each link alone stays inside; the second climbs out through the first.
        {{{"bin/up", "..", ArchiveMember::symlink}, {"out", "bin/up/..", ArchiveMember::symlink}}, "out", false},
        // A file written through a link, listed before the link itself.
        {{{"lib/via/evil", "x"}, {"lib/via", "../..", ArchiveMember::symlink}}, "lib/via/evil", false},
        {{{"bin/dev", "", ArchiveMember::device}}, "bin/dev", true},
    };
    for (const Row& r : rows) {
        // The bad members follow a complete, working pack, so the refusal can come only from them.
        std::vector<ArchiveMember> m = pack_members("", "1.0.14");
        m.insert(m.end(), r.bad.begin(), r.bad.end());
        const fs::path zip = tmp / "unsafe.zip";
        fs::remove(zip);
        write_zip(zip, m, r.tar);
        EXPECT_EQ(install(zip), 0) << r.shown;
        EXPECT_EQ(std::string(err), std::string("Toolchain zip holds an unsafe entry: ") + r.shown + ".") << r.shown;
        // Neither a tag folder nor a staging folder may exist, though the good members come first
        // in the archive. A base that was never created passes as well.
        EXPECT_EQ(names_in(shared_base()), std::vector<std::string>{}) << r.shown;
        EXPECT_FALSE(fs::exists(tmp / "evil"));
    }
    // A link that stays inside is fine.
    std::vector<ArchiveMember> m = pack_members("", "1.0.14");
    // Link targets count from the link's own folder: "clang" is bin/clang, and "../bin" seen from
    // lib is bin.
    m.push_back({"bin/cc", "clang", ArchiveMember::symlink});
    m.push_back({"lib/up", "../bin", ArchiveMember::symlink});
    write_zip(tmp / "links.zip", m);
    ASSERT_EQ(install(tmp / "links.zip"), 1) << err;
    // The link is kept as a link with its target text unchanged, not turned into a copy or an
    // absolute path.
    EXPECT_EQ(fs::read_symlink(shared_base() / "1.0.14/bin/cc"), "clang");
}

TEST_F(ToolchainInstall, PruningLeavesTheUsersFolders) {
    // The shared base is a folder of the user's: only what provides a pack is pruned.
    set_env("MORVAST_TOOLCHAIN_CACHE", (tmp / "morvast-mine").string());
    tmp.write("morvast-mine/notes/todo.txt", "keep me");
    tmp.write("morvast-mine/file.txt", "keep me too");
    fs::create_directories(tmp / "morvast-mine/.hidden");
    // An older pack and a link to a pack are the two entries that must go. The notes folder, the
    // loose file and the hidden folder provide no pack and have to stay.
    make_pack(tmp / "morvast-mine/1.0.13", "1.0.13");
    make_pack(tmp / "elsewhere", "1.0.12");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "morvast-mine/linked");
    write_zip(tmp / "p.zip", pack_members("", "1.0.14"));
    ASSERT_EQ(install(tmp / "p.zip"), 1) << err;
    EXPECT_EQ(names_in(tmp / "morvast-mine"),
              (std::vector<std::string>{".hidden", "1.0.14", "file.txt", "latest", "notes"}));
    EXPECT_EQ(read_file(tmp / "morvast-mine/notes/todo.txt"), "keep me");
    EXPECT_TRUE(fs::exists(tmp / "elsewhere/bin/cmake"));  // the link went, not its target
}

TEST_F(ToolchainInstall, ReadOnlyInstallsNothing) {
    set_env("VESSIK_TOOLCHAIN_READONLY", "yes");
    write_zip(tmp / "p.zip", pack_members("", "1.0.14"));
    EXPECT_EQ(install(tmp / "p.zip"), 0);
    EXPECT_STREQ(err, "The toolchain is read-only for this start (VESSIK_TOOLCHAIN_READONLY). Nothing was installed.");
    // Not even the base folder is created, so the switch must be looked at before any preparation
    // on disk.
    EXPECT_FALSE(fs::exists(shared_base()));
}

class ToolchainDownload : public ToolchainEnv {
protected:
    // A release served from file:// folders: the asset on the web side, the tag on the API side.
    void serve_release(const std::string& version, const std::string& tag) {
        write_zip(tmp / "web/me/tc/releases/latest/download" / toolchain_asset_name(), pack_members("p", version));
        // The tag sits between other keys, so it has to be found by name. It is independent of the
        // version inside the pack, which lets a test tell the two apart.
        tmp.write("api/repos/me/tc/releases/latest", "{\"url\": \"x\", \"tag_name\": \"" + tag + "\", \"b\": 1}");
        set_env("VESSIK_TOOLCHAIN_RELEASE_WEB", "file://" + (tmp / "web").string());
        set_env("VESSIK_TOOLCHAIN_RELEASE_API", "file://" + (tmp / "api").string());
        set_env("VESSIK_TOOLCHAIN_REPO", "me/tc");
    }
    int download() {
        err[0] = 0;
        // No callback is given, so these downloads also cover the run without progress reports.
        return host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err);
    }
    char err[640];
};

TEST_F(ToolchainDownload, DownloadsAndInstallsTheLatestAsset) {
    serve_release("1.0.14", "v1.0.14");
    ASSERT_EQ(download(), 1) << err;
    EXPECT_TRUE(fs::is_regular_file(shared_base() / "1.0.14/bin/cmake"));
    // TMPDIR points to this folder.
    EXPECT_EQ(names_in(tmp / "tmp"), std::vector<std::string>{});  // the work folder is gone
}

TEST_F(ToolchainDownload, ReportsCurlFailures) {
    struct Row {
        // The fake curl ends with this code. Code 23 is curl's write error, so its message sends
        // the player to the temporary folder; the other two keep the network hint.
        int code;
        const char* want;
    } rows[] = {
        {6, "Toolchain download failed (curl exit 6). Check network / curl."},
        {22, "Toolchain download failed (curl exit 22). Check network / curl."},
        {23,
         "The toolchain pack was not downloaded: the pack could not be written into the temporary folder. The "
         "installed toolchain was not changed. Check the free space and the permissions of the temporary folder, "
         "then try again."},
    };
    serve_release("1.0.14", "v1.0.14");
    // Copied before the first fake goes in front, because the last check needs the real curl
    // again.
    const std::string path = std::getenv("PATH");
    for (const Row& r : rows) {
        fake_program("curl", "exit " + std::to_string(r.code));
        EXPECT_EQ(download(), 0);
        EXPECT_STREQ(err, r.want);
        // The work folder has to go on the failing paths too, not just after a successful install.
        EXPECT_EQ(names_in(tmp / "tmp"), std::vector<std::string>{});
    }
    // The real curl against a missing file: its own exit code.
    set_env("PATH", path);
    set_env("VESSIK_TOOLCHAIN_REPO", "me/none");
    EXPECT_EQ(download(), 0);
    EXPECT_STREQ(err, "Toolchain download failed (curl exit 37). Check network / curl.");
}

TEST_F(ToolchainDownload, ReadOnlyCreatesNothing) {
    // A complete release is served, so that only the read-only switch can make the download fail.
    serve_release("1.0.14", "v1.0.14");
    set_env("VESSIK_TOOLCHAIN_READONLY", "1");
    EXPECT_EQ(download(), 0);
    EXPECT_STREQ(err, "The toolchain is read-only for this start (VESSIK_TOOLCHAIN_READONLY). Nothing was downloaded.");
    EXPECT_EQ(names_in(tmp / "tmp"), std::vector<std::string>{});
}

TEST_F(ToolchainDownload, RemoteVersionFromTheApiOrTheRedirect) {
    // The pack says 1.0.14 and the API v1.0.15, so the result shows which of them was asked. The
    // leading v is kept.
    serve_release("1.0.14", "v1.0.15");
    char tag[64];
    ASSERT_EQ(host_remote_toolchain_version(tag, sizeof tag), 1);
    EXPECT_STREQ(tag, "v1.0.15");
    // The API fails; the release page's final address carries the tag.
    fake_program("curl", "for a; do last=$a; done\n"
                         "case \"$*\" in *-fsSIL*) printf 'https://x/me/tc/releases/tag/v1.0.16?x=1';; *) exit 22;; esac");
    ASSERT_EQ(host_remote_toolchain_version(tag, sizeof tag), 1);
    EXPECT_STREQ(tag, "v1.0.16");
    fake_program("curl", "exit 6");
    // The buffer still holds "v1.0.16" from the call before, so a failure must empty it and not
    // just return 0.
    EXPECT_EQ(host_remote_toolchain_version(tag, sizeof tag), 0);
    EXPECT_STREQ(tag, "");
}

class ToolchainService : public ToolchainEnv {
protected:
    int ensure(int mode, const char* zip) {
        err[0] = 0;
        // Cleared for each call, so the tests can pick a step by its index.
        progress.texts.clear();
        return host_ensure_toolchain_with_progress(mode, zip, err, sizeof err, &Progress::cb, &progress);
    }
    char err[640];
    Progress progress;
};

TEST_F(ToolchainService, ModesAndTheirProgress) {
    // Mode 0 without a zip does not download. The fixture's project asks for CMake 99, so the
    // system's tools are ruled out and the message joins that reason with the advice on packs.
    EXPECT_EQ(ensure(0, nullptr), 0);
    EXPECT_STREQ(err,
                 ("The system's build tools cannot be used: CMake " + system_cmake_version() +
                  " is older than 99, which this project needs. No portable toolchain found. Enable automatic "
                  "download, pick a cmake-clang-v1 zip, or set MORVAST_TOOLCHAIN_DIR.")
                     .c_str());
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"Checking for an existing portable toolchain…",
                                                        "Repairing broken toolchain cache if needed…"}));
    write_zip(tmp / "p.zip", pack_members("", "1.0.14"));
    ASSERT_EQ(ensure(0, (tmp / "p.zip").c_str()), 1) << err;
    // Indexes 0 and 1 are the two checking steps seen above, which come before any install.
    EXPECT_EQ(progress.texts[2], "Installing toolchain from zip…");
    // A usable pack is already there, so mode 1 succeeds without a single progress step.
    EXPECT_EQ(ensure(1, nullptr), 1);
    EXPECT_TRUE(progress.texts.empty());
    tmp.write("xdg/morvast/toolchains/cmake-clang-v1/1.0.14/marker", "first");
    // Mode 2 does not settle for the working pack: the marker disappears although the tag is the
    // same.
    ASSERT_EQ(ensure(2, (tmp / "p.zip").c_str()), 1) << err;  // installs anew
    EXPECT_EQ(progress.texts.front(), "Preparing toolchain update…");
    EXPECT_FALSE(fs::exists(shared_base() / "1.0.14/marker"));
    // Installed but below the minimum: the note names the minimum while the test is on.
    write_zip(tmp / "old.zip", pack_members("", "1.0.10"));
    // No minimum is set in the environment here, so the built-in one is in force, and 1.0.10 lies
    // below it.
    EXPECT_EQ(ensure(2, (tmp / "old.zip").c_str()), 0);
    EXPECT_NE(std::strstr(err, "will not run (or is below MORVAST_TOOLCHAIN_MIN_VERSION)."), nullptr) << err;
    host_set_project_root(nullptr);
    EXPECT_EQ(ensure(1, nullptr), 0);
    EXPECT_STREQ(err, "Project root is not available.");
}

// With no pack, the machine's CMake and C++ compiler serve, with no download; when they cannot,
// the player hears why, in front of what the pack's road answers.
TEST_F(ToolchainService, WithoutAPackTheSystemsBuildToolsServe) {
    fake_program("curl", "exit 6");  // no network: a download attempt fails
    // Replaces the fixture's demand for CMake 99. The commented line must be skipped, and of the
    // range 3.13...3.99 the lower end counts, as the message about 3.10.2 below shows.
    std::ofstream(project() / "CMakeLists.txt") << "# cmake_minimum_required(VERSION 99)\n"
                                                   "cmake_minimum_required(VERSION 3.13...3.99)\n";
    ASSERT_EQ(ensure(1, nullptr), 1) << err;
    // The fake curl would fail in any case, so the absent progress text is what proves that no
    // download was tried.
    EXPECT_EQ(std::count(progress.texts.begin(), progress.texts.end(), "Downloading latest portable cmake/clang…"), 0);
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    EXPECT_STREQ(host_selected_toolchain_bin(), "");  // nothing to put on PATH

    // Each row starts from this PATH, so only its own fake program stands in front.
    const std::string path = std::getenv("PATH");
    struct Row {
        const char* program;  // put first on PATH
        const char* script;
        std::string why;
    } rows[] = {
        {"cmake", "echo 'cmake version 3.10.2'", "CMake 3.10.2 is older than 3.13, which this project needs"},
        {"cmake", "exit 1", "cmake does not run (" + (tmp / "fakebin/cmake").string() + ")"},
        {"c++", "exit 1", "a one-line test program did not compile and link (" + (tmp / "fakebin/c++").string() + ")"},
    };
    for (const Row& r : rows) {
        set_env("PATH", path);
        fake_program(r.program, r.script);
        // The system's tools were accepted just before and nothing is reset in between, so that
        // earlier result must not be reused once PATH leads to other programs.
        EXPECT_EQ(ensure(1, nullptr), 0) << r.why;
        // Both reasons are reported: first why the system's tools were turned down, then why the
        // download that followed failed.
        EXPECT_EQ(std::string(err), "The system's build tools cannot be used: " + r.why +
                                         ". Toolchain download failed (curl exit 6). Check network / curl.");
        EXPECT_EQ(host_toolchain_is_ready(), 0) << r.why;
        // The next fake_program call puts the same folder on PATH again. A broken cmake left in it
        // would fail the c++ row for the wrong reason.
        fs::remove(tmp / "fakebin" / r.program);
    }
    // A pack, when there is one, still comes first.
    set_env("PATH", path);
    // The system's tools would do here as well, so the selected folder is what tells that the pack
    // won.
    make_pack(tmp / "pack", "1.0.14");
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "pack").string());
    ASSERT_EQ(ensure(1, nullptr), 1) << err;
    EXPECT_EQ(fs::path(host_selected_toolchain_bin()), tmp / "pack/bin");
}

TEST_F(ToolchainService, IsReadyTriesThreePacksAtMost) {
    // Four failing packs, one per place in the discovery order.
    make_pack(tmp / "bad1", "1.0.14", PackKind::no_compile);
    make_pack(project() / "toolchain/bad2", "1.0.14", PackKind::no_compile);
    make_pack(shared_base() / "offline", "1.0.14", PackKind::no_compile);
    make_pack(vessik_base() / "1.0.14", "1.0.14", PackKind::no_compile);
    // The search goes from this variable to the project's toolchain folder, then to the shared
    // base and last to the vessik base.
    set_env("QXE_TOOLCHAIN_DIR", (tmp / "bad1").string());
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    // Four packs are broken, but the search stops after three, so the one in the vessik base is
    // not tried.
    EXPECT_EQ(toolchain_rejected_count(), 3);
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_STREQ(host_toolchain_repair_note(),
                 "The portable toolchain did not pass its check: a one-line test program did not compile and link. It "
                 "was not removed. Download the latest pack to replace it.");
    for (const fs::path& p : {tmp / "bad1", project() / "toolchain/bad2", shared_base() / "offline"})
        EXPECT_TRUE(fs::exists(p / "bin/cmake")) << p;  // rejected, never removed
    // Two failing ones before a good one: ready on the third attempt.
    host_toolchain_reset();
    unset_env("MORVAST_TOOLCHAIN_DIR");
    fs::remove_all(shared_base() / "offline");
    fs::remove_all(vessik_base() / "1.0.14");
    // With the shared pack removed, the order is bad1, bad2 and then this good one, which is
    // exactly the last attempt allowed.
    make_pack(vessik_base() / "1.0.14", "1.0.14");
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    EXPECT_EQ(toolchain_rejected_count(), 2);
    EXPECT_EQ(fs::path(host_selected_toolchain_bin()), vessik_base() / "1.0.14/bin");
}

TEST_F(ToolchainService, EndToEndDownloadActivateAndUpdateCheck) {
    // The asset is older than the tag the API names, so an update is on offer right after the
    // download.
    write_zip(tmp / "web/me/tc/releases/latest/download" / toolchain_asset_name(), pack_members("p", "1.0.14"));
    tmp.write("api/repos/me/tc/releases/latest", "{\"tag_name\": \"v1.0.15\"}");
    set_env("VESSIK_TOOLCHAIN_RELEASE_WEB", "file://" + (tmp / "web").string());
    set_env("VESSIK_TOOLCHAIN_RELEASE_API", "file://" + (tmp / "api").string());
    set_env("VESSIK_TOOLCHAIN_REPO", "me/tc");
    ASSERT_EQ(ensure(1, nullptr), 1) << err;
    EXPECT_EQ(progress.texts[2], "Downloading latest portable cmake/clang…");
    EXPECT_EQ(progress.texts[3], "Downloading portable cmake/clang…");
    // Looked up by its bare name, cmake now resolves to the installed pack, so installing also
    // made the pack part of the program search.
    EXPECT_EQ(fs::path(platform_process_find_program("cmake", {})), shared_base() / "1.0.14/bin/cmake");
    char local[64], remote[64];
    // The comparison has to cope with the leading v, which remote keeps and local does not have.
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
    EXPECT_STREQ(local, "1.0.14");
    EXPECT_STREQ(remote, "v1.0.15");
    tmp.write("api/repos/me/tc/releases/latest", "{\"tag_name\": \"1.0.14\"}");
    // Equal versions, here without the v, are no update.
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    set_env("MORVAST_TOOLCHAIN_SKIP_UPDATE", "1");
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    // The result would be 0 here anyway. The emptied remote is what shows that the switch stopped
    // the question itself.
    EXPECT_STREQ(remote, "");
    ASSERT_EQ(ensure(1, nullptr), 1);
    EXPECT_TRUE(progress.texts.empty());
}

// A pack's members keep their owner's rights but lose the group's and others' write (and any set-ID
// bit): a world-writable compiler could be rewritten by any local user, and with it the native code
// it builds for the program. Zip and tar archives alike.
TEST(ToolchainModes, GroupAndOtherWriteAreDroppedFromEveryMember) {
    TempDir tmp("vessik-tc-modes");
    struct Case {
        const char* name;
        ArchiveMember::Type type;
        // stored goes into the archive and written is expected on disk. For 06775 the set-ID bits
        // 06000 and the group's write bit 020 go, which leaves 0755; 02770 becomes 0750, while
        // 0600 has nothing to lose.
        int stored;
        fs::perms written;
    };
    const Case cases[] = {
        {"bin/cc", ArchiveMember::file, 0777, fs::perms(0755)},
        {"bin/tool", ArchiveMember::file, 06775, fs::perms(0755)},
        {"lib/libc.a", ArchiveMember::file, 0666, fs::perms(0644)},
        {"lib/private", ArchiveMember::file, 0600, fs::perms(0600)},
        {"share", ArchiveMember::dir, 0777, fs::perms(0755)},
        {"include", ArchiveMember::dir, 02770, fs::perms(0750)},
    };
    std::vector<ArchiveMember> members;
    for (const Case& c : cases) members.push_back({c.name, c.type == ArchiveMember::file ? "x\n" : "", c.type, c.stored});
    for (const bool tar : {false, true}) {
        const fs::path archive = tmp / (tar ? "modes.tar" : "modes.zip");
        write_zip(archive, members, tar);
        // Each format gets a fresh folder, so modes left by the zip cannot make the tar run pass.
        const fs::path dest = tmp / (tar ? "tar" : "zip");
        fs::create_directories(dest);
        std::string detail;
        ASSERT_EQ(toolchain_archive_extract(archive.c_str(), dest.c_str(), &detail, {}), ArchiveExtract::ok) << detail;
        for (const Case& c : cases)
            EXPECT_EQ(fs::status(dest / c.name).permissions(), c.written) << archive.filename() << " " << c.name;
    }
}

// The extraction's own limits: an archive with nothing in it is no pack, a member may not keep a
// set-user-ID or set-group-ID bit, and neither one member nor the whole archive may grow past its
// size limit (judged by the sizes the headers declare before anything is written).
TEST(ToolchainArchiveLimits, EmptyOversizedAndSetIdArchives) {
    TempDir tmp("vessik-tc-limits");
    const fs::path dest = tmp / "out";
    auto extract = [&](const fs::path& archive, std::string* detail, const ArchiveLimits& limits = {}) {
        // Every run starts with an empty folder, so files from an earlier archive cannot be
        // mistaken for output of this one.
        fs::remove_all(dest);
        fs::create_directories(dest);
        return toolchain_archive_extract(archive.c_str(), dest.c_str(), detail, limits);
    };
    std::string detail;
    for (const bool tar : {false, true}) {
        const fs::path empty = tmp / (tar ? "empty.tar" : "empty.zip");
        write_zip(empty, {}, tar);
        // Opening an archive without members is not enough; it counts as unreadable, not as an
        // empty success.
        EXPECT_EQ(extract(empty, &detail), ArchiveExtract::unreadable) << empty;
        EXPECT_EQ(detail, "the archive holds no files") << empty;
    }

    write_zip(tmp / "setid.tar", {{"bin/tool", "#!/bin/sh\n", ArchiveMember::file, 06755}, {"lib", "", ArchiveMember::dir, 02775}},
              true);
    ASSERT_EQ(extract(tmp / "setid.tar", &detail), ArchiveExtract::ok) << detail;
    EXPECT_EQ(fs::status(dest / "bin/tool").permissions(), fs::perms(0755));
    // Only the set-ID bits are looked at for the folder; its other permissions are covered by the
    // test above.
    EXPECT_EQ(fs::status(dest / "lib").permissions() & (fs::perms::set_uid | fs::perms::set_gid), fs::perms::none);

    const std::string mib(1 << 20, 'x');
    // The members hold 1, 1 and 2 MiB, 4 MiB in all, and c is both the largest and the one that
    // completes the sum.
    write_zip(tmp / "three.zip", {{"a", mib}, {"b", mib}, {"c", mib + mib}});
    struct Case {
        // The first limit is for one member, the second for the whole archive. In the first case c
        // fits the 3 MiB for a member, but the sum of 4 MiB passes the 3 MiB for all. In the
        // second, c is larger than 1.5 MiB while the total is far below 8 MiB. The message names
        // the limit that was passed.
        ArchiveLimits limits;
        const char* detail;
    };
    const Case cases[] = {
        {{uint64_t(3) << 20, uint64_t(3) << 20}, "c (over 3145728 bytes)"},   // the whole archive
        {{uint64_t(3) << 19, uint64_t(8) << 20}, "c (over 1572864 bytes)"},   // one member
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract(tmp / "three.zip", &detail, c.limits), ArchiveExtract::unsafe);
        EXPECT_EQ(detail, c.detail);
        EXPECT_FALSE(fs::exists(dest / "a")) << "nothing is written before every member passed";
    }
    // c is exactly 2 MiB and the sum exactly 4 MiB, so a size equal to its limit is still
    // accepted.
    ASSERT_EQ(extract(tmp / "three.zip", &detail, {uint64_t(2) << 20, uint64_t(4) << 20}), ArchiveExtract::ok) << detail;

    // A tar header that declares a 1 GiB member is refused at once, without its bytes being read.
    std::string header(512, '\0');
    // Overwrites as many bytes as the text has, so the block keeps its length and the unused bytes
    // stay zero.
    auto field = [&](size_t at, const std::string& text) { header.replace(at, text.size(), text); };
    field(0, "big.bin");
    field(100, "0000644");
    field(108, "0000000");
    field(116, "0000000");
    field(124, "10000000000");  // octal: 1 GiB
    field(136, "00000000000");
    field(156, "0");
    field(257, "ustar");
    field(263, "00");
    // The checksum is defined over the header with its own field filled with spaces, so these
    // eight must be in place before the sum is taken.
    field(148, "        ");
    unsigned sum = 0;
    // The bytes are added as unsigned values, as the tar format asks.
    for (unsigned char ch : header) sum += ch;
    char check[8];
    // 512 bytes add up to at most 130560, or 377000 in octal, so six digits are always enough.
    std::snprintf(check, sizeof check, "%06o", sum);
    // The field is closed by a zero byte and a space. The zero is added as a character, since a
    // string literal would end at it.
    field(148, std::string(check, 6) + '\0' + ' ');
    // Only 4096 bytes follow the header, so the refusal has to come from the declared size and not
    // from data that was read.
    tmp.write("big.tar", header + std::string(4096, 'z'));
    EXPECT_EQ(extract(tmp / "big.tar", &detail), ArchiveExtract::unsafe);
    // No limits were passed, so the defaults apply. The bound named here is 512 MiB, half of the
    // declared size.
    EXPECT_EQ(detail, "big.bin (over 536870912 bytes)");
}
