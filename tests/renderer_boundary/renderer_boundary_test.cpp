// The renderers' boundary in the source tree. The host, the debug server and everything else
// outside a renderer reach it through the drawing front's backend table and through the one public
// header the renderer offers (its status, debug, capture, present and settings calls); the
// renderer's other headers, its state and its backend slots stay its own. Two crossings inside
// runtime/gpu are deliberate and listed below. The renderers' tests and benchmarks are white-box and
// may include the internals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Renderer {
    std::string folder;  // relative to the source root
    std::string public_header;
    std::set<std::string> internal_headers;
};

// A header added to a renderer must be placed here on purpose: public (the one header) or internal.
const std::vector<Renderer> kRenderers = {
    {"runtime/gpu/gl",
     "gpu_gl_renderer.h",
     {"dynamic_resolution.h", "gl_backend.h", "gl_batch_policy.h", "gl_postfx.h", "gpu_gl_backdrop_stretch.h",
      "gpu_gl_internal.h", "gpu_gl_openxr.h", "gpu_gl_present_state.h", "pfx_chain.h", "presentation_draw.h",
      "presentation_gpu.h", "presentation_scene.h", "psx_openxr.h", "render_pass.h", "vr_geometry_math.h",
      "vr_pose_math.h"}},
    {"runtime/gpu/vk",
     "gpu_vk_renderer.h",
     {"gpu_vk_geometry.h", "gpu_vk_internal.h", "gpu_vk_mask_cells.h", "gpu_vk_pipeline_file.h", "vk_backend.h"}},
    {"runtime/gpu/sw", "gpu_sw_renderer.h", {"gpu_sw_internal.h", "gpu_sw_row_setup.h", "gpu_sw_span.h"}},
};

// Internal headers that code outside their renderer includes on purpose, all inside runtime/gpu: the
// drawing front selects the hardware renderers' backend tables; the hardware renderers set triangles
// up with the software rasteriser's own arithmetic; the software rasteriser stretches backdrops by
// the OpenGL renderer's switches, so that both draw them alike; the Vulkan renderer's geometry slots
// take the presentation-GPU interface's records (the interface itself reaches them through the
// backend table). A path ending in '/' stands for every file of that folder.
const std::vector<std::pair<std::string, std::string>> kCrossings = {
    {"runtime/gpu/gpu_front.cpp", "runtime/gpu/gl/gl_backend.h"},
    {"runtime/gpu/gpu_front.cpp", "runtime/gpu/vk/vk_backend.h"},
    {"runtime/gpu/gl/", "runtime/gpu/sw/gpu_sw_row_setup.h"},
    {"runtime/gpu/vk/", "runtime/gpu/sw/gpu_sw_row_setup.h"},
    {"runtime/gpu/sw/gpu_sw_state.cpp", "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"},
    {"runtime/gpu/vk/gpu_vk_backend.cpp", "runtime/gpu/gl/presentation_gpu.h"},
};

// The folders of white-box tests and benchmarks; build output is skipped wherever it is.
const std::set<std::string> kSkippedTopFolders = {"tests", "bench", ".git"};

const fs::path kRoot = RENDERER_BOUNDARY_SOURCE_DIR;

bool is_header(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".inc";
}

bool is_source(const fs::path& p) {
    const std::string ext = p.extension().string();
    return is_header(p) || ext == ".cpp" || ext == ".cc" || ext == ".c" || ext == ".mm";
}

std::string rel_path(const fs::path& p) { return fs::relative(p, kRoot).generic_string(); }

// Every source file of the product, skipping build folders wherever they are.
std::vector<fs::path> product_sources() {
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
            const std::string rel = rel_path(p);
            const bool top = rel.find('/') == std::string::npos;
            if ((top && kSkippedTopFolders.count(rel)) || fs::exists(p / "CMakeCache.txt"))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && is_source(p)) out.push_back(p);
    }
    return out;
}

// The renderer a quoted or angled include names, and the header's path inside that renderer's
// folder; false for any other. The include is resolved as the compiler would (beside the including
// file, then from the source root and runtime/include), so "gl/x.h" from runtime/gpu or "../vk/x.h"
// from runtime/gpu/gl count as well; a path found nowhere is matched by its spelling.
bool renderer_include(const fs::path& file, const std::string& path, const Renderer** renderer,
                      std::string* header) {
    std::string target;
    for (const fs::path& base : {file.parent_path(), kRoot, kRoot / "runtime/include"}) {
        const fs::path candidate = (base / path).lexically_normal();
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            target = rel_path(candidate);
            break;
        }
    }
    for (const Renderer& r : kRenderers) {
        if (!target.empty()) {
            if (target.compare(0, r.folder.size() + 1, r.folder + "/") != 0) continue;
            *renderer = &r;
            *header = target.substr(r.folder.size() + 1);
            return true;
        }
        const std::string tail = r.folder.substr(std::string("runtime/").size()) + "/";  // "gpu/gl/"
        const size_t at = path.find(tail);
        if (at == std::string::npos) continue;
        if (at != 0 && path.compare(0, at, "runtime/") != 0 && path[at - 1] != '/') continue;
        *renderer = &r;
        *header = path.substr(at + tail.size());
        return true;
    }
    return false;
}

TEST(RendererBoundary, EveryRendererHeaderIsPublicOrListedAsInternal) {
    for (const Renderer& r : kRenderers) {
        const fs::path dir = kRoot / r.folder;
        ASSERT_TRUE(fs::is_directory(dir)) << r.folder;
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && is_header(entry.path()))
                found.insert(fs::relative(entry.path(), dir).generic_string());
        EXPECT_TRUE(found.count(r.public_header)) << r.folder << ": the public header " << r.public_header
                                                  << " is missing";
        for (const std::string& h : found)
            EXPECT_TRUE(h == r.public_header || r.internal_headers.count(h))
                << r.folder << "/" << h << " is neither the renderer's public header nor listed as internal";
        for (const std::string& h : r.internal_headers)
            EXPECT_TRUE(found.count(h)) << r.folder << "/" << h << " is listed as internal but does not exist";
    }
}

// Whether the include is a listed crossing; marks the crossing as used.
bool listed_crossing(const std::string& file, const std::string& header, std::vector<bool>* used) {
    for (size_t i = 0; i < kCrossings.size(); ++i) {
        const auto& [from, to] = kCrossings[i];
        const bool from_matches = from.back() == '/' ? file.compare(0, from.size(), from) == 0 : file == from;
        if (from_matches && header == to) return (*used)[i] = true;
    }
    return false;
}

TEST(RendererBoundary, OutsideCodeIncludesOnlyThePublicHeaders) {
    const std::regex include_line(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
    std::vector<std::string> faults;
    std::vector<bool> used(kCrossings.size(), false);
    size_t scanned = 0;
    for (const fs::path& file : product_sources()) {
        const std::string rel = rel_path(file);
        std::ifstream in(file);
        std::string line;
        int number = 0;
        ++scanned;
        while (std::getline(in, line)) {
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, include_line)) continue;
            const Renderer* r = nullptr;
            std::string header;
            if (!renderer_include(file, m[1].str(), &r, &header) || header == r->public_header) continue;
            if (rel.compare(0, r->folder.size() + 1, r->folder + "/") == 0) continue;  // the renderer's own
            if (listed_crossing(rel, r->folder + "/" + header, &used)) continue;
            faults.push_back(rel + ":" + std::to_string(number) + " includes " + m[1].str() +
                             " (outside code includes only " + r->folder + "/" + r->public_header + ")");
        }
    }
    EXPECT_GT(scanned, 500u) << "the tree was not found at " << kRoot;
    std::string report;
    for (const std::string& f : faults) report += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " includes of renderer internals:\n" << report;
    // A crossing no file makes any more is struck from the list, so that it cannot let a new one in.
    for (size_t i = 0; i < kCrossings.size(); ++i)
        EXPECT_TRUE(used[i]) << "the listed crossing " << kCrossings[i].first << " -> " << kCrossings[i].second
                             << " is no longer made";
}

// The hardware renderers' slots are reached through their backend tables (gl_backend.h,
// vk_backend.h): their public headers declare none of them.
TEST(RendererBoundary, TheHardwarePublicHeadersDeclareNoBackendSlots) {
    const std::regex slot(R"(\b(glb|rtb|vkb)_[a-z0-9_]+\s*\()");
    std::string report;
    for (const Renderer& r : kRenderers) {
        if (r.folder == "runtime/gpu/sw") continue;  // the software slots are what the other backends call
        std::ifstream in(kRoot / r.folder / r.public_header);
        ASSERT_TRUE(in) << r.folder << "/" << r.public_header;
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            const std::string code = line.substr(0, line.find("//"));
            std::smatch m;
            if (std::regex_search(code, m, slot))
                report += "  " + r.folder + "/" + r.public_header + ":" + std::to_string(number) + " " + m[0].str() +
                          "\n";
        }
    }
    EXPECT_TRUE(report.empty()) << "backend slots declared in a public header:\n" << report;
}

}  // namespace
