// The link graph of the built archives. Each library takes symbols only from the libraries below
// it along the edges the CMake files name, and the named edges form no cycle: a lower library
// reaches an upper one only through a hook or services record the upper one fills. A call along
// an edge not in the graph fails here, so none can appear unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Library {
    std::string archive;
    std::set<std::string> deps;
};

std::map<std::string, Library> read_manifest() {
    std::map<std::string, Library> libs;
    std::ifstream in(LINK_GRAPH_MANIFEST);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string name, dep;
        Library lib;
        std::getline(row, name, '\t');
        std::getline(row, lib.archive, '\t');
        while (row >> dep) lib.deps.insert(dep);
        libs[name] = lib;
    }
    return libs;
}

// The external symbols of an archive: defined strongly (`defined`) or used (`used`). Weak
// definitions are left out: they are the inline functions and templates each user carries itself.
void read_symbols(const std::string& archive, std::set<std::string>* defined, std::set<std::string>* used) {
    const std::string command = "nm -g -P '" + archive + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        std::istringstream row(buf);
        std::string symbol, kind;
        if (!(row >> symbol >> kind) || symbol.back() == ']' || symbol.back() == ':') continue;
        if (kind == "U") used->insert(symbol);
        else if (kind.size() == 1 && std::string("TDBRGSC").find(kind[0]) != std::string::npos) defined->insert(symbol);
    }
    pclose(pipe);
}

class LinkGraph : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        libs_ = read_manifest();
        for (const auto& [name, lib] : libs_) {
            std::vector<std::string> todo(lib.deps.begin(), lib.deps.end());
            while (!todo.empty()) {
                const std::string d = todo.back();
                todo.pop_back();
                if (!below_[name].insert(d).second) continue;
                for (const std::string& dd : libs_[d].deps) todo.push_back(dd);
            }
        }
        for (const auto& [name, lib] : libs_) read_symbols(lib.archive, &defined_[name], &used_[name]);
        std::map<std::string, std::set<std::string>> owners;
        for (const auto& [name, symbols] : defined_)
            for (const std::string& s : symbols) owners[s].insert(name);
        // The unnamed edges: A -> B for each symbol A uses that B defines, where B is not below A
        // along the named edges. A symbol two libraries define (a source built into both) is
        // named when either is below A.
        for (const auto& [name, symbols] : used_) {
            for (const std::string& s : symbols) {
                if (defined_[name].count(s) != 0) continue;
                const auto it = owners.find(s);
                if (it == owners.end()) continue;
                bool named = false;
                for (const std::string& owner : it->second) named |= below_[name].count(owner) != 0;
                if (named) continue;
                for (const std::string& owner : it->second) {
                    auto& e = edges_[{name, owner}];
                    if (e.size() < 3) e.push_back(s);
                }
            }
        }
    }

    static std::map<std::string, Library> libs_;
    static std::map<std::string, std::set<std::string>> defined_, used_;
    static std::map<std::string, std::set<std::string>> below_;  // reachable along named edges
    // (from, to) -> the first few of its symbols
    static std::map<std::pair<std::string, std::string>, std::vector<std::string>> edges_;
};

std::map<std::string, Library> LinkGraph::libs_;
std::map<std::string, std::set<std::string>> LinkGraph::defined_, LinkGraph::used_, LinkGraph::below_;
std::map<std::pair<std::string, std::string>, std::vector<std::string>> LinkGraph::edges_;

TEST_F(LinkGraph, TheArchivesAreThere) {
    ASSERT_GE(libs_.size(), 20u) << "manifest " << LINK_GRAPH_MANIFEST;
    for (const std::string name : {"vessik_platform", "vessik_config", "vessik_state", "vessik_core", "vessik_gpu",
                                   "vessik_host", "vessik_launcher"}) {
        ASSERT_EQ(libs_.count(name), 1u) << name;
        EXPECT_FALSE(defined_[name].empty()) << name << ": nm read no symbols from " << libs_[name].archive;
    }
}

TEST_F(LinkGraph, TheNamedEdgesFormNoCycle) {
    // Depth-first search over the named edges; a grey node met again closes a cycle.
    std::map<std::string, int> colour;
    std::vector<std::string> path;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& n) {
        colour[n] = 1;
        path.push_back(n);
        for (const std::string& d : libs_[n].deps) {
            if (colour[d] == 1) {
                for (auto it = std::find(path.begin(), path.end(), d); it != path.end(); ++it) cycle += *it + " -> ";
                cycle += d;
                return true;
            }
            if (colour[d] == 0 && visit(d)) return true;
        }
        path.pop_back();
        colour[n] = 2;
        return false;
    };
    for (const auto& [name, lib] : libs_)
        if (colour[name] == 0 && visit(name)) break;
    EXPECT_EQ(cycle, "") << "the CMake files name a cycle";
}

TEST_F(LinkGraph, EveryCallFollowsANamedEdge) {
    std::string faults;
    for (const auto& [edge, symbols] : edges_)
        faults += "\n  " + edge.first + " -> " + edge.second + " (" + symbols.front() + " ...)";
    EXPECT_EQ(faults, "") << "calls along edges no CMake file names; name the library below, or have the "
                             "upper one register a hook:";
}

}  // namespace
