// Temporary folders and whole-file reads for tests (see test_files.h).
#include "tests/support/test_files.h"

#include <sched.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so `pattern` names the real folder afterwards.
    // canonical needs an existing path and so has to come second.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    // The error code keeps remove_all from throwing, which would end the program from a
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& rel, std::string_view text) const {
    // `rel` must be relative: joining an absolute path would drop `path_` and write outside the
    // folder.
    const fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return p;
}

fs::path TempDir::write_bytes(const fs::path& rel, const std::vector<uint8_t>& bytes) const {
    return write(rel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// `previous_` is taken before the body changes folder. The working folder belongs to the whole
// process, so it changes for the other threads too.
WorkingFolder::WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }

WorkingFolder::~WorkingFolder() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void link_or_copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    // copy_file throws when `to` already exists, as it does when the copy itself fails.
    if (ec) fs::copy_file(from, to);
}

fs::path install_program(const fs::path& program, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path exe = folder / program.filename();
    std::error_code ec;
    // Removes what an earlier install left, since neither a link nor a copy can be made over an
    // existing file. Only this name goes; a build program hard-linked to it stays.
    fs::remove(exe, ec);
    link_or_copy(program, exe);
    const fs::path build = program.parent_path();
    for (const char* made : {"bios", "assets", "mods/bundled", "overlay_toolchain"}) {
        const fs::path from = build / made, to = folder / made;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // present and is not made a second time, which would throw.
        if (!fs::exists(from, ec) || fs::exists(fs::symlink_status(to, ec))) continue;
        fs::create_directories(to.parent_path());
        fs::create_directory_symlink(from, to);
    }
    return exe;
}

unsigned cores_of_this_process() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set) > 0 ? unsigned(CPU_COUNT(&set)) : 1u;
}
