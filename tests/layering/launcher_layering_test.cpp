// The launcher's modules include each other without a circle: a file's .h and .cpp count as one
// module, and the `#include "..."` lines between the modules under launcher/ must form an acyclic
// graph, so each module can be read, built and tested over the ones below it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Module name (path below the root without the extension) to the modules it includes, each with
// one include line that makes the edge ("file:line").
using IncludeGraph = std::map<std::string, std::map<std::string, std::string>>;

bool source_file(const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".c";
}

std::string module_of(const fs::path& root, const fs::path& file) {
    fs::path rel = file.lexically_relative(root);
    rel.replace_extension();
    return rel.generic_string();
}

// The graph of the modules below `root`/`folder`; an include counts when it names a file of that
// folder, found beside the including file or from the root.
IncludeGraph include_graph(const fs::path& root, const std::string& folder) {
    IncludeGraph graph;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root / folder))
        if (e.is_regular_file() && source_file(e.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const fs::path base = (root / folder).lexically_normal();
    auto inside = [&](const fs::path& p) {
        const std::string s = p.lexically_normal().generic_string(), b = base.generic_string() + "/";
        return s.compare(0, b.size(), b) == 0;
    };
    const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
    for (const fs::path& file : files) {
        const std::string from = module_of(root, file);
        graph[from];
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include_line)) continue;
            for (const fs::path& candidate : {file.parent_path() / m[1].str(), root / m[1].str()}) {
                std::error_code ec;
                if (!fs::is_regular_file(candidate, ec) || !inside(candidate)) continue;
                const std::string to = module_of(root, candidate.lexically_normal());
                if (to != from)
                    graph[from].emplace(to, file.lexically_relative(root).generic_string() + ":" + std::to_string(number));
                break;
            }
        }
    }
    return graph;
}

// The strongly connected components of more than one module (Tarjan), each sorted.
std::vector<std::vector<std::string>> circles(const IncludeGraph& graph) {
    std::map<std::string, int> index, low;
    std::set<std::string> on_stack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> out;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        on_stack.insert(v);
        const auto it = graph.find(v);
        if (it != graph.end())
            for (const auto& [w, where] : it->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (on_stack.count(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        if (low[v] != index[v]) return;
        std::vector<std::string> component;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            on_stack.erase(w);
            component.push_back(w);
        } while (w != v);
        if (component.size() > 1) {
            std::sort(component.begin(), component.end());
            out.push_back(component);
        }
    };
    for (const auto& [v, edges] : graph)
        if (!index.count(v)) visit(v);
    return out;
}

// Each circle with the include lines that close it, for the failure message.
std::string describe(const IncludeGraph& graph, const std::vector<std::vector<std::string>>& found) {
    std::ostringstream s;
    for (const auto& component : found) {
        s << "include circle of " << component.size() << " modules:\n";
        const std::set<std::string> members(component.begin(), component.end());
        for (const std::string& v : component)
            for (const auto& [w, where] : graph.at(v))
                if (members.count(w)) s << "  " << v << " -> " << w << "  (" << where << ")\n";
    }
    return s.str();
}

}  // namespace

TEST(LauncherLayering, ModulesIncludeEachOtherWithoutACircle) {
    const fs::path root = VESSIK_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "launcher")) << root;
    const IncludeGraph graph = include_graph(root, "launcher");
    ASSERT_GT(graph.size(), 50u) << "the launcher's sources were not found under " << root;
    const auto found = circles(graph);
    EXPECT_TRUE(found.empty()) << describe(graph, found);
}

// The finder itself, over a small tree: a header and its source make one module, so a.cpp
// including b.h and b.cpp including a.h is a circle though no header includes another; includes
// beside the file and from the root both count, and a file outside the folder does not.
TEST(LauncherLayering, FinderSeesACircleThroughHeaderAndSource) {
    TempDir dir;
    const fs::path root = dir.path();
    dir.write("launcher/a.h", "#pragma once\n");
    dir.write("launcher/a.cpp", "#include \"launcher/a.h\"\n#include \"launcher/sub/b.h\"\n");
    dir.write("launcher/sub/b.h", "#pragma once\n");
    dir.write("launcher/sub/b.cpp", "  #  include \"../a.h\"\n");
    dir.write("launcher/c.cpp", "#include \"a.h\"\n#include \"other/d.h\"\n");
    dir.write("other/d.h", "#include \"launcher/c.h\"\n");
    const IncludeGraph graph = include_graph(root, "launcher");
    const auto found = circles(graph);
    ASSERT_EQ(found.size(), 1u) << describe(graph, found);
    EXPECT_EQ(found[0], (std::vector<std::string>{"launcher/a", "launcher/sub/b"}));
    EXPECT_NE(describe(graph, found).find("launcher/sub/b.cpp:1"), std::string::npos) << describe(graph, found);
    EXPECT_EQ(graph.at("launcher/c").count("launcher/a"), 1u);
    EXPECT_EQ(graph.at("launcher/c").size(), 1u) << "a header outside the folder is no edge";

    // Broken the way the launcher's circles were: the shared declaration moves below both.
    dir.write("launcher/sub/b.cpp", "#include \"launcher/sub/b.h\"\n");
    EXPECT_TRUE(circles(include_graph(root, "launcher")).empty());
}
