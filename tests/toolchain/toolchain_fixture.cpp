/*
 * Builds toolchain packs out of small shell scripts, as folders or as archives, and gives each
 * test an environment of its own. One member list feeds both forms, so a pack on disk and a pack
 * in an archive have the same content. The scripts pass their arguments on to the machine's real
 * tools or fail on purpose, depending on the pack kind. SetUp saves and clears the variables and
 * points the home and temporary folders into the test's folder; TearDown puts the saved values
 * back and resets the module's state.
 */
#include "tests/toolchain/toolchain_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "runtime/native/codegen_toolchain.h"
#include "tests/support/switches.h"

// Any name other than cmake and clang gets the linker script, which is why the caller can pass
// plain "ld". The no_compile clang still answers --version, so only a real compile shows that the
// pack is broken.
static std::string script_for(const char* program, PackKind kind) {
    const std::string p = program;
    if (p == "cmake" && kind == PackKind::no_cmake_run) return "#!/bin/sh\nexit 3\n";
    if (p == "cmake") return "#!/bin/sh\nexec /usr/bin/cmake \"$@\"\n";
    if (p == "clang" && kind == PackKind::no_compile)
        return "#!/bin/sh\nif [ \"$1\" = --version ]; then exec /usr/bin/clang-14 --version; fi\nexit 1\n";
    if (p == "clang") return "#!/bin/sh\nexec /usr/bin/clang-14 \"$@\"\n";
    return "#!/bin/sh\nexec /usr/bin/ld.lld-14 \"$@\"\n";
}

std::vector<ArchiveMember> pack_members(const std::string& prefix, const std::string& version, PackKind kind) {
    std::vector<ArchiveMember> m;
    // An empty prefix must not leave a leading slash, which would turn "bin/cmake" into the
    // absolute "/bin/cmake".
    const std::string pre = prefix.empty() ? "" : prefix + "/";
    if (!prefix.empty()) m.push_back({prefix + "/", "", ArchiveMember::dir, 0755});
    m.push_back({pre + "bin/", "", ArchiveMember::dir, 0755});
    m.push_back({pre + "bin/cmake", script_for("cmake", kind), ArchiveMember::file, 0755});
    m.push_back({pre + "bin/clang", script_for("clang", kind), ArchiveMember::file, 0755});
    m.push_back({pre + (kind == PackKind::lld_only ? "bin/lld" : "bin/ld.lld"), script_for("ld", kind),
                 ArchiveMember::file, 0755});
    // Type and mode come from the defaults of ArchiveMember, a file with 0644. The version goes
    // into the JSON unescaped, so it must hold no quote or backslash.
    if (!version.empty())
        m.push_back({pre + "morvast-toolchain.json", "{\"name\": \"cmake-clang\", \"version\": \"" + version + "\"}\n"});
    return m;
}

void make_pack(const fs::path& root, const std::string& version, PackKind kind, bool with_python) {
    for (const ArchiveMember& a : pack_members("", version, kind)) {
        const fs::path p = root / a.name;
        if (a.type == ArchiveMember::dir) {
            fs::create_directories(p);
            continue;
        }
        fs::create_directories(p.parent_path());
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(a.content.data(), 1, a.content.size(), f);
        std::fclose(f);
        // fopen creates files without execute permission, so the scripts can only run after this.
        chmod(p.c_str(), a.mode);
    }
    if (with_python) {
        fs::create_directories(root / "python/bin");
        const fs::path py = root / "python/bin/python3";
        FILE* f = std::fopen(py.c_str(), "wb");
        std::fputs("#!/bin/sh\nexec python3 \"$@\"\n", f);
        std::fclose(f);
        chmod(py.c_str(), 0755);
    }
}

void write_zip(const fs::path& zip, const std::vector<ArchiveMember>& members, bool tar) {
    fs::create_directories(zip.parent_path());
    archive* a = archive_write_new();
    if (tar)
        archive_write_set_format_pax_restricted(a);
    else
        archive_write_set_format_zip(a);
    // A failed ASSERT leaves only this function; the calling test goes on without a usable
    // archive.
    ASSERT_EQ(archive_write_open_filename(a, zip.c_str()), ARCHIVE_OK);
    for (const ArchiveMember& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        switch (m.type) {
        case ArchiveMember::file:
            archive_entry_set_filetype(e, AE_IFREG);
            // The size has to be known before the header is written, as libarchive accepts no more
            // data for the entry than the header declares.
            archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size()));
            break;
        case ArchiveMember::dir: archive_entry_set_filetype(e, AE_IFDIR); break;
        case ArchiveMember::symlink:
            // For a link, content is the target and not data.
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.content.c_str());
            break;
        case ArchiveMember::device: archive_entry_set_filetype(e, AE_IFCHR); break;
        }
        // Set-ID bits pass through here too, so a mode such as 06755 reaches the archive whole.
        archive_entry_set_perm(e, m.mode);
        archive_write_header(a, e);
        if (m.type == ArchiveMember::file) archive_write_data(a, m.content.data(), m.content.size());
        archive_entry_free(e);
    }
    // Closing writes the end of the archive, for a zip its central directory; without it the file
    // is incomplete.
    archive_write_close(a);
    archive_write_free(a);
}

// SetUp saves and TearDown restores just these names. A test that sets a variable missing from
// this list would leak it into the tests after it.
static const char* const kVars[] = {
    "HOME", "XDG_DATA_HOME", "LOCALAPPDATA", "MORVAST_TOOLCHAIN_CACHE", "MORVAST_DATA_HOME", "MORVAST_TOOLCHAIN_DIR",
    "VESSIK_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "QXE_TOOLCHAIN_DIR", "MORVAST_TOOLCHAIN_MIN_VERSION",
    "MORVAST_TOOLCHAIN_SKIP_UPDATE", "VESSIK_TOOLCHAIN_READONLY", "MORVAST_PYTHON", "PYTHON", "CMAKE", "PATH",
    "CMAKE_PREFIX_PATH", "ZLIB_ROOT", "TMPDIR", "VESSIK_TOOLCHAIN_RELEASE_WEB", "VESSIK_TOOLCHAIN_RELEASE_API",
    "VESSIK_TOOLCHAIN_REPO"};

void ToolchainEnv::SetUp() {
    for (const char* v : kVars) {
        const char* now = std::getenv(v);
        // The value is copied, since the pointer from getenv may become invalid once the
        // environment changes. An unset variable is kept as nullopt, apart from one set to an
        // empty string.
        saved_[v] = now ? std::optional<std::string>(now) : std::nullopt;
        // PATH stays as it is because the pack scripts' tools, curl and the system's cmake are
        // still looked up through it.
        if (std::string(v) != "PATH") set_switch(v, nullptr);
    }
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "xdg");
    fs::create_directories(tmp / "tmp");
    fs::create_directories(project());
    set_env("HOME", (tmp / "home").string());
    set_env("XDG_DATA_HOME", (tmp / "xdg").string());
    set_env("TMPDIR", (tmp / "tmp").string());
    // Without a pack the machine's own build tools would serve: the fixture project asks for a CMake
    // that no machine has, so that only packs count unless a test says otherwise.
    std::ofstream(project() / "CMakeLists.txt") << "cmake_minimum_required(VERSION 99)\n";
    // Choices made by an earlier test in the same process would otherwise carry over into this
    // one.
    host_toolchain_reset();
    host_set_project_root(project().c_str());
}

void ToolchainEnv::TearDown() {
    for (const auto& [name, value] : saved_) {
        if (value)
            set_switch(name.c_str(), value->c_str());
        else
            set_switch(name.c_str(), nullptr);
    }
    host_toolchain_reset();
    host_set_project_root(nullptr);
}

void ToolchainEnv::set_env(const char* name, const std::string& value) { set_switch(name, value.c_str()); }
void ToolchainEnv::unset_env(const char* name) { set_switch(name, nullptr); }

// Writing the same name again replaces the script. Each call puts the folder in front of PATH once
// more, so a test that wants the real program back has to restore PATH itself.
void ToolchainEnv::fake_program(const std::string& name, const std::string& script) {
    const fs::path dir = tmp / "fakebin";
    fs::create_directories(dir);
    const fs::path p = dir / name;
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fputs(("#!/bin/sh\n" + script + "\n").c_str(), f);
    std::fclose(f);
    chmod(p.c_str(), 0755);
    const char* path = std::getenv("PATH");
    set_env("PATH", dir.string() + ":" + (path ? path : ""));
}

std::vector<std::string> ToolchainEnv::names_in(const fs::path& folder) const {
    std::vector<std::string> out;
    // With the error code, a folder that does not exist gives an empty list and no exception.
    // Callers use this to check that nothing was created.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting makes the list comparable. Hidden names are
    // included.
    std::sort(out.begin(), out.end());
    return out;
}
