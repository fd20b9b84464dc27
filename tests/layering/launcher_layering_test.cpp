// The launcher's includes follow two rules. Its folders stand in the order of the numbered list in
// launcher/README.md, and a file includes only files of its own folder, of folders earlier in the
// list and the headers at the top of launcher/ (which include no folder). Its modules (a file's .h
// and .cpp count as one) include each other without a circle. So each folder, and each module, can
// be read, built and tested over the ones below it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// One `#include "..."` line that names a file of the folder: the including file and the included
// one, both below the root.
struct IncludeLine {
    std::string from;
    int line;
    std::string to;
};

// Module name (path below the root without the extension) to the modules it includes, each with
// one include line that makes the edge ("file:line").
using IncludeGraph = std::map<std::string, std::map<std::string, std::string>>;

bool source_file(const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".c";
}

std::string module_of(const std::string& file) { return fs::path(file).replace_extension().generic_string(); }

// The source files below `root`/`folder`, sorted, as paths below the root.
std::vector<std::string> sources(const fs::path& root, const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root / folder))
        if (e.is_regular_file() && source_file(e.path()))
            files.push_back(e.path().lexically_relative(root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// The include lines of the files below `root`/`folder` that name a file of that folder, found
// beside the including file or from the root.
std::vector<IncludeLine> include_lines(const fs::path& root, const std::string& folder) {
    std::vector<IncludeLine> out;
    const fs::path base = (root / folder).lexically_normal();
    auto inside = [&](const fs::path& p) {
        const std::string s = p.lexically_normal().generic_string(), b = base.generic_string() + "/";
        return s.compare(0, b.size(), b) == 0;
    };
    const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
    for (const std::string& from : sources(root, folder)) {
        const fs::path file = root / from;
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include_line)) continue;
            for (const fs::path& candidate : {file.parent_path() / m[1].str(), root / m[1].str()}) {
                std::error_code ec;
                if (!fs::is_regular_file(candidate, ec) || !inside(candidate)) continue;
                out.push_back({from, number, candidate.lexically_normal().lexically_relative(root).generic_string()});
                break;
            }
        }
    }
    return out;
}

// The graph of the modules below `root`/`folder`.
IncludeGraph include_graph(const fs::path& root, const std::string& folder) {
    IncludeGraph graph;
    for (const std::string& file : sources(root, folder)) graph[module_of(file)];
    for (const IncludeLine& l : include_lines(root, folder)) {
        const std::string from = module_of(l.from), to = module_of(l.to);
        if (to != from) graph[from].emplace(to, l.from + ":" + std::to_string(l.line));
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

// The folder order of a README: the items of its first numbered list ("1. ", "2. ", ... with their
// indented continuation lines), each folder named there as `name/` taking its item's number (the
// first naming counts).
std::map<std::string, int> folder_order(const std::string& readme) {
    std::map<std::string, int> order;
    std::istringstream in(readme);
    std::string line;
    const std::regex item(R"(^([0-9]+)\. )"), name(R"(`([a-z_]+)/`)");
    int number = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, item)) number = std::stoi(m[1].str());
        else if (number && line.compare(0, 3, "   ") != 0) break;
        if (!number) continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), name); it != std::sregex_iterator(); ++it)
            order.emplace((*it)[1].str(), number);
    }
    return order;
}

// The folder of a file below `top` ("launcher/ui/a.h" -> "ui"), empty for a file at the top.
std::string folder_of(const std::string& file) {
    const size_t first = file.find('/'), second = file.find('/', first + 1);
    return second == std::string::npos ? std::string() : file.substr(first + 1, second - first - 1);
}

// Every include against the order, and every folder the order does not place, one line each.
std::vector<std::string> order_breaks(const fs::path& root, const std::string& top,
                                      const std::map<std::string, int>& order) {
    std::vector<std::string> out;
    std::set<std::string> unplaced;
    for (const std::string& file : sources(root, top)) {
        const std::string f = folder_of(file);
        if (!f.empty() && !order.count(f)) unplaced.insert(f);
    }
    for (const std::string& f : unplaced) out.push_back("the folder " + top + "/" + f + "/ has no place in the order");
    auto place = [&](const std::string& f) {
        return f.empty() ? std::string("the top") : f + "/ (" + std::to_string(order.at(f)) + ")";
    };
    for (const IncludeLine& l : include_lines(root, top)) {
        const std::string from = folder_of(l.from), to = folder_of(l.to);
        if (from == to || to.empty() || unplaced.count(from) || unplaced.count(to)) continue;
        if (!from.empty() && order.at(to) < order.at(from)) continue;
        out.push_back(l.from + ":" + std::to_string(l.line) + ": " + place(from) + " includes " + l.to + " of " +
                      place(to));
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "  " + l + "\n";
    return s;
}

// Writes each (path below the folder, text) of a small tree.
void write_files(const TempDir& dir, std::initializer_list<std::pair<const char*, const char*>> files) {
    for (const auto& [path, text] : files) dir.write(path, text);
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
    write_files(dir, {{"launcher/a.h", "#pragma once\n"},
                      {"launcher/a.cpp", "#include \"launcher/a.h\"\n#include \"launcher/sub/b.h\"\n"},
                      {"launcher/sub/b.h", "#pragma once\n"},
                      {"launcher/sub/b.cpp", "  #  include \"../a.h\"\n"},
                      {"launcher/c.cpp", "#include \"a.h\"\n#include \"other/d.h\"\n"},
                      {"other/d.h", "#include \"launcher/c.h\"\n"}});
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

TEST(LauncherLayering, FoldersIncludeOnlyTheFoldersBeforeThemInTheReadme) {
    const fs::path root = VESSIK_SOURCE_DIR;
    const std::map<std::string, int> order = folder_order(read_file(root / "launcher/README.md"));
    for (const char* folder : {"capi", "model", "binds", "shell", "ui"})
        ASSERT_TRUE(order.count(folder)) << "launcher/README.md places no `" << folder << "/`";
    // The check must have includes between folders to judge, or it would pass over nothing.
    const std::vector<IncludeLine> lines = include_lines(root, "launcher");
    ASSERT_GT(std::count_if(lines.begin(), lines.end(),
                            [](const IncludeLine& l) { return folder_of(l.from) != folder_of(l.to); }),
              100)
        << "the include finder sees almost no include between the launcher's folders";
    const std::vector<std::string> breaks = order_breaks(root, "launcher", order);
    EXPECT_TRUE(breaks.empty()) << "against the folder order of launcher/README.md:\n" << joined(breaks);
}

// The order check over a small tree: an include of a later folder, and one of any folder from a
// header at the top, are reported with their lines; an earlier folder, the own folder and the top's
// headers are not; a folder the list does not name is reported once, its includes not at all.
TEST(LauncherLayering, OrderCheckReportsEachUpwardIncludeAndEachUnplacedFolder) {
    const std::map<std::string, int> order = folder_order(
        "# Title\n\nText.\n\n1. `low/` — first,\n   continued, `low/` again.\n2. `high/` — second.\n"
        "3. `mid/` named late\n\nLater text naming `other/`.\n4. `after/`\n");
    EXPECT_EQ(order, (std::map<std::string, int>{{"low", 1}, {"high", 2}, {"mid", 3}}));

    TempDir dir;
    const fs::path root = dir.path();
    write_files(dir, {{"top/t.h", "#pragma once\n"},
                      {"top/u.h", "#include \"top/t.h\"\n#include \"top/low/l.h\"\n"},
                      {"top/low/l.h", "#include \"top/t.h\"\n"},
                      {"top/low/l.cpp", "#include \"l.h\"\n#include \"top/high/h.h\"\n"},
                      {"top/high/h.h", "#include \"top/low/l.h\"\n#include \"../t.h\"\n"},
                      {"top/mid/m.cpp", "#include \"top/high/h.h\"\n"},
                      {"top/stray/s.cpp", "#include \"top/high/h.h\"\n"},
                      {"top/high/h.cpp", "#include \"top/stray/s.h\"\n"},
                      {"top/stray/s.h", "#pragma once\n"}});
    EXPECT_EQ(order_breaks(root, "top", order),
              (std::vector<std::string>{"the folder top/stray/ has no place in the order",
                                        "top/low/l.cpp:2: low/ (1) includes top/high/h.h of high/ (2)",
                                        "top/u.h:2: the top includes top/low/l.h of low/ (1)"}));
}
