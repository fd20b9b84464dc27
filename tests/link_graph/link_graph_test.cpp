// The link graph of the built archives. Each library takes symbols only from the libraries below
// it along the edges the CMake files name; the named edges form no cycle; and the only calls up the order are the known
// upward edges below, each inside one of the cycles cmake/Vessik.cmake links as a group. An edge
// not in the graph fails here, so none can appear unnoticed; an edge of the list that is gone is
// reported so that the line can go.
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

// Calls that still point up, from the lower library to the upper one. Each goes when the upper
// library registers a hook or services record that the lower one calls instead.
const std::set<std::pair<std::string, std::string>> kKnownUpward = {
};

struct Library {
    std::string archive;
    std::string cycle;  // "-": in no cycle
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
        std::getline(row, lib.cycle, '\t');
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

TEST_F(LinkGraph, EveryCallFollowsANamedOrKnownEdge) {
    std::string faults;
    for (const auto& [edge, symbols] : edges_) {
        if (kKnownUpward.count(edge) != 0) continue;
        faults += "\n  " + edge.first + " -> " + edge.second + " (" + symbols.front() + " ...)";
    }
    EXPECT_EQ(faults, "") << "calls along edges no CMake file names; name the library below, or have the "
                             "upper one register a hook:";
}

TEST_F(LinkGraph, KnownUpwardEdgesLieInsideOneLinkedCycle) {
    std::string stale;
    for (const auto& [from, to] : kKnownUpward) {
        ASSERT_EQ(libs_.count(from) + libs_.count(to), 2u) << from << " -> " << to;
        EXPECT_NE(libs_[from].cycle, "-") << from << " -> " << to << ": " << from << " is in no linked cycle";
        EXPECT_EQ(libs_[from].cycle, libs_[to].cycle) << from << " -> " << to;
        EXPECT_EQ(below_[to].count(from), 1u) << from << " -> " << to << ": " << to << " is not above " << from;
        if (edges_.count({from, to}) == 0) stale += " " + from + "->" + to;
    }
    if (!stale.empty()) std::printf("LinkGraph: known upward edges that are gone (the lines can go):%s\n", stale.c_str());
}

}  // namespace
