// product_build.cpp — see product_build.h.
#include "tests/game_native/product_build.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "runtime/state/crc32.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

// Reads a finished Ninja build's link statement as text, and turns it into a small CMake project
// that links the same objects and libraries. The link line feeds write_product_project, whose
// source folder must be filled before configure_product_build runs CMake on it. The remaining
// helpers shell out, scan /proc and hash files for the tests. Nothing is kept between calls:
// results travel through return values and the file system.
std::string product_link_line(const fs::path& build) {
    const std::string ninja = read_file(build / "build.ninja");
    const size_t at = ninja.find("build runtime/host/whirlkart: ");
    // A missing statement passes its npos on to libs, so the one check below covers both failures.
    const size_t libs = at == std::string::npos ? at : ninja.find("LINK_LIBRARIES = ", at);
    if (libs == std::string::npos) return "";
    const auto words = [&](size_t from, const std::string& key) {
        const size_t start = ninja.find(key, from) + key.size();
        std::istringstream in(ninja.substr(start, ninja.find('\n', start) - start));
        std::vector<std::string> out;
        for (std::string word; in >> word;) out.push_back(word);
        return out;
    };
    std::string line;
    const auto add = [&](std::string word) {
        // Ninja writes paths relative to the build folder: with build /b, "lib/x.a" becomes
        // "/b/lib/x.a", while "-lz" and "/usr/lib/y.so" stay as they are.
        if (word[0] != '-' && word[0] != '/') word = (build / word).string();
        line += (line.empty() ? "" : " ") + word;
    };
    // The statement's explicit inputs, after the rule's name and up to its implicit ones ("|").
    const std::vector<std::string> inputs = words(at, "build runtime/host/whirlkart: ");
    // Word 0 is the rule's name. The test on the first character also stops at "||", which opens
    // the order-only inputs.
    for (size_t i = 1; i < inputs.size() && inputs[i][0] != '|'; ++i)
        if (inputs[i].find("/entry/main.cpp.o") == std::string::npos) add(inputs[i]);
    for (const std::string& word : words(libs, "LINK_LIBRARIES = ")) add(word);
    const size_t flags = ninja.find("LINK_FLAGS = ", at);
    // Without flags of its own the statement lets the search run on into a later one; a hit past
    // libs is therefore ignored.
    if (flags != std::string::npos && flags < libs)
        for (const std::string& word : words(flags, "LINK_FLAGS = "))
            if (word.rfind("-fsanitize", 0) == 0 || word.rfind("-Wl,--undefined=", 0) == 0) add(word);
    return line;
}

bool write_product_project(const fs::path& tree, const fs::path& project, const fs::path& source,
                           const fs::path& libraries_from) {
    const std::string link = product_link_line(libraries_from);
    // Returns before anything is written, so a failure leaves the source folder untouched.
    if (link.empty()) return false;
    std::string text = read_file(tree / "tests/game_native/product/CMakeLists.txt.in");
    text = std::regex_replace(text, std::regex("@TREE@"), tree.string());
    text = std::regex_replace(text, std::regex("@PROJECT@"), project.string());
    text = std::regex_replace(text, std::regex("@BUILD@"), libraries_from.string());
    text = std::regex_replace(text, std::regex("@LIBRARIES@"), link);
    fs::create_directories(source);
    std::ofstream(source / "CMakeLists.txt") << text;
    return true;
}

bool configure_product_build(const fs::path& source, const fs::path& build, std::string* why) {
    const fs::path log = build.parent_path() / (build.filename().string() + ".configure.log");
    // Also creates the parent folder, where the shell must open the log before cmake starts.
    fs::create_directories(build);
    const std::string cmd = "cmake -S " + shell_quoted(source.string()) + " -B " + shell_quoted(build.string()) +
                            " -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > " + shell_quoted(log.string()) + " 2>&1";
    const int status = std::system(cmd.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *why = read_file(log);
    return false;
}

int run(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    // system() returns a wait status, not the code itself: exit 3 arrives as 768.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t process_of(const fs::path& exe) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // Skips entries such as "self", so std::stol below only sees digits.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A link that can't be read gives an empty path, which matches no real program, and the
        // scan goes on.
        if (fs::read_symlink(e.path() / "exe", ec) == exe) return pid_t(std::stol(name));
    }
    return 0;
}

std::vector<uint32_t> frame_hashes(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
    // Directory order is unspecified. The sort compares text, so "10" comes before "9" unless
    // names are zero-padded.
    std::sort(files.begin(), files.end());
    std::vector<uint32_t> hashes;
    for (const fs::path& f : files) {
        const std::vector<uint8_t> bytes = read_bytes(f);
        hashes.push_back(crc32_compute(bytes.data(), bytes.size()));
    }
    return hashes;
}
