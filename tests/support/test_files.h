// test_files.h — temporary folders and whole-file reads for tests.
//
// Every test that touches files works in a folder of its own (`TempDir`), so tests that run at
// the same time, in one process or in several build trees, never see each other's files. Linked
// into every test by vessik_add_test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A new, empty folder below the system's temporary folder, its name starting with `prefix`;
// removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "vessik-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, absolute and free of symbolic links.
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

    // Writes `text` (or `bytes`) to the file `rel`, creating its folders; returns its path.
    std::filesystem::path write(const std::filesystem::path& rel, std::string_view text) const;
    std::filesystem::path write_bytes(const std::filesystem::path& rel, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
};

// Makes `folder` the working folder until the object goes, then goes back to the previous one.
// Used around code that writes its reports into the working folder.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// The whole file as text, or as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// `s` as one POSIX shell word (single-quoted), for tests that run programs through std::system.
std::string shell_quoted(const std::string& s);
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
// Puts the file `from` at `to` as a hard link, or as a copy where no link can be made (another
// file system): for tests that give a program a folder of its own beside its settings.
void link_or_copy(const std::filesystem::path& from, const std::filesystem::path& to);
// The program at `program` put into `folder` (made when missing) under its own file name, as
// link_or_copy does, with what the build makes beside it linked in where the build has it: the
// bundled BIOS image folder "bios", "assets", the bundled mods "mods/bundled" and
// "overlay_toolchain". The program keeps the player's files beside itself (settings.toml,
// keybinds.ini, input.ini, bios.cfg, the cards, mods/state.toml, ...), so run from there it reads
// and writes the test's own files only, never those a player left beside the build's program.
// Returns the program's path in `folder`.
std::filesystem::path install_program(const std::filesystem::path& program, const std::filesystem::path& folder);
// The CPUs this process may run on (its affinity, which a container or taskset narrows), at least
// 1: the count a program that uses "every core" finds.
unsigned cores_of_this_process();
