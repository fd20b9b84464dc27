// The renderers behind the backend table, read from the built archives. Outside the GPU library no
// code calls a renderer's entry by name (the OpenGL renderer's gl_*, the Vulkan renderer's vk_*, the
// backend slot functions glb_*, rtb_*, vkb_*) or asks which backend is selected (gr_backend,
// gr_backend_is_software): it reaches a renderer through the drawing front, whose table answers
// with slots and capability bits. Inside the GPU library the same holds for every object that is not
// a renderer's own (the command processor, the drawing front, the widescreen engine, texture
// replacement, the threads), except the front's lookups of the tables it selects.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Use {
    std::string object;  // the archive member, e.g. "gpu_front.cpp.o"
    std::string symbol;
};

struct Archive {
    std::set<std::string> defined;
    std::vector<Use> used;
};

// Every library's archive, by name, from the link graph's manifest.
std::map<std::string, std::string> read_manifest() {
    std::map<std::string, std::string> archives;
    std::ifstream in(LINK_GRAPH_MANIFEST);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string name, archive;
        std::getline(row, name, '\t');
        std::getline(row, archive, '\t');
        if (!name.empty()) archives[name] = archive;
    }
    return archives;
}

// The external symbols of an archive, member by member ("nm -A": "archive[member]: symbol kind").
Archive read_archive(const std::string& path) {
    Archive a;
    const std::string command = "nm -A -g -P '" + path + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return a;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        std::istringstream row(buf);
        std::string where, symbol, kind;
        if (!(row >> where >> symbol >> kind)) continue;
        const size_t open = where.rfind('['), close = where.rfind(']');
        const std::string object =
            open != std::string::npos && close != std::string::npos && close > open ? where.substr(open + 1, close - open - 1)
                                                                                   : where;
        if (kind == "U") a.used.push_back({object, symbol});
        else if (kind.size() == 1 && std::string("TDBRGSC").find(kind[0]) != std::string::npos) a.defined.insert(symbol);
    }
    pclose(pipe);
    return a;
}

bool renderer_entry(const std::string& s) {
    for (const char* prefix : {"gl_", "vk_", "glb_", "rtb_", "vkb_"})
        if (s.rfind(prefix, 0) == 0) return true;
    return false;
}

bool backend_test(const std::string& s) { return s == "gr_backend" || s == "gr_backend_is_software"; }

// The objects of one renderer's folder, by the member names its sources compile to.
std::set<std::string> folder_objects(const char* folder) {
    std::set<std::string> objects;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(VESSIK_SOURCE_DIR) / folder))
        if (e.path().extension() == ".cpp") objects.insert(e.path().filename().string() + ".o");
    return objects;
}

// The objects of the renderers' own folders.
std::set<std::string> renderer_objects() {
    std::set<std::string> objects;
    for (const char* folder : {"runtime/gpu/gl", "runtime/gpu/vk", "runtime/gpu/sw"})
        objects.merge(folder_objects(folder));
    return objects;
}

class RendererTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const auto& [name, path] : read_manifest()) archives_[name] = read_archive(path);
    }
    static const Archive& gpu() { return archives_["vessik_gpu"]; }
    static std::map<std::string, Archive> archives_;
};

std::map<std::string, Archive> RendererTable::archives_;

TEST_F(RendererTable, TheArchivesAreThere) {
    ASSERT_EQ(archives_.count("vessik_gpu"), 1u) << LINK_GRAPH_MANIFEST;
    EXPECT_EQ(gpu().defined.count("gl_renderer_sync_cpu"), 1u) << "nm read no renderer entries from the GPU library";
    EXPECT_EQ(gpu().defined.count("gr_backend"), 1u);
    for (const char* name : {"vessik_host", "vessik_debug", "vessik_mods"}) {
        ASSERT_EQ(archives_.count(name), 1u) << name;
        EXPECT_FALSE(archives_[name].used.empty()) << name;
    }
    EXPECT_GT(renderer_objects().size(), 20u);
}

TEST_F(RendererTable, NoLibraryOutsideTheGpuCallsARendererOrAsksWhichOneIsSelected) {
    std::string faults;
    for (const auto& [name, archive] : archives_) {
        if (name == "vessik_gpu") continue;
        std::set<std::string> seen;
        for (const Use& u : archive.used) {
            const bool entry = renderer_entry(u.symbol) && gpu().defined.count(u.symbol) != 0;
            if ((entry || backend_test(u.symbol)) && seen.insert(u.symbol).second)
                faults += "\n  " + name + " (" + u.object + "): " + u.symbol;
        }
    }
    EXPECT_EQ(faults, "") << "reach the renderer through the drawing front (gpu_front.h): its slots, options and "
                             "capability bits";
}

TEST_F(RendererTable, InsideTheGpuOnlyTheRenderersCallTheirEntriesByName) {
    const std::set<std::string> own = renderer_objects();
    // The front selects a table by kind through the providers' lookups, and defines the kind query.
    const std::set<std::pair<std::string, std::string>> allowed = {
        {"gpu_front.cpp.o", "gl_backend_get"},
        {"gpu_front.cpp.o", "vk_backend_get"},
    };
    std::string faults;
    for (const Use& u : gpu().used) {
        if (own.count(u.object) || allowed.count({u.object, u.symbol})) continue;
        const bool entry = renderer_entry(u.symbol) && gpu().defined.count(u.symbol) != 0;
        if (entry || backend_test(u.symbol)) faults += "\n  " + u.object + ": " + u.symbol;
    }
    EXPECT_EQ(faults, "") << "the command processor, the front, the widescreen engine and texture replacement reach "
                             "a renderer through the backend table";
}

// The OpenGL and Vulkan renderers reach each other only through the table too: the OpenGL
// presentation once drew from the Vulkan geometry by name, which tied the two into one circle.
TEST_F(RendererTable, NoRendererCallsTheOtherRendererByName) {
    struct Case {
        const char* folder;
        std::vector<const char*> foreign;  // the other renderer's prefixes
    };
    const Case cases[] = {
        {"runtime/gpu/gl", {"vk_", "vkb_"}},
        {"runtime/gpu/vk", {"gl_", "glb_", "rtb_"}},
    };
    std::string faults;
    for (const Case& c : cases) {
        const std::set<std::string> own = folder_objects(c.folder);
        for (const Use& u : gpu().used) {
            if (!own.count(u.object) || !gpu().defined.count(u.symbol)) continue;
            for (const char* prefix : c.foreign)
                if (u.symbol.rfind(prefix, 0) == 0) faults += "\n  " + u.object + ": " + u.symbol;
        }
    }
    EXPECT_EQ(faults, "") << "a renderer reaches another through the backend table";
}

}  // namespace
