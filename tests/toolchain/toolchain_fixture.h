// toolchain_fixture.h — fixture packs, archives and an isolated environment for the toolchain tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

// How a fixture pack's programs behave.
enum class PackKind {
    good,          // cmake, clang and ld.lld run Debian's programs
    no_compile,    // clang answers --version but every compile fails
    no_cmake_run,  // bin/cmake exists but fails
    lld_only,      // the linker is named lld, not ld.lld
};

// Writes a pack root at `root`; `version` empty writes no metadata.
void make_pack(const fs::path& root, const std::string& version, PackKind kind = PackKind::good,
               bool with_python = false);

// One archive member: name, content, and its type.
struct ArchiveMember {
    std::string name;
    std::string content;
    enum Type { file, dir, symlink, device } type = file;
    int mode = 0644;
};
// Writes a zip (or a tar, which can hold device files) holding the members.
void write_zip(const fs::path& zip, const std::vector<ArchiveMember>& members, bool tar = false);
// The members of a pack (as make_pack writes it) below `prefix` ("" for the root).
std::vector<ArchiveMember> pack_members(const std::string& prefix, const std::string& version,
                                        PackKind kind = PackKind::good);

// Every test runs with HOME and XDG_DATA_HOME in a folder of its own, the toolchain variables
// cleared, a project root, and the module's choices forgotten; the environment comes back after.
class ToolchainEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void set_env(const char* name, const std::string& value);
    void unset_env(const char* name);
    // The shared base (HOME/XDG morvast cache) and the vessik XDG one.
    fs::path shared_base() const { return tmp / "xdg/morvast/toolchains/cmake-clang-v1"; }
    fs::path vessik_base() const { return tmp / "xdg/vessik/toolchains/cmake-clang-v1"; }
    fs::path project() const { return tmp / "project"; }
    // Puts a program named `name` that runs `script` first on PATH.
    void fake_program(const std::string& name, const std::string& script);
    std::vector<std::string> names_in(const fs::path& folder) const;

    TempDir tmp{"vessik-tc"};

private:
    std::map<std::string, std::optional<std::string>> saved_;
};
