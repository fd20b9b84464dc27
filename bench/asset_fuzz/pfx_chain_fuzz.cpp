// libFuzzer target: any text as a post-effect chain, parsed with built-in shaders only and, written
// beside a few shader files in a pack folder, loaded as a chain file (its shader paths read, or
// refused when they leave the folder). The input's first NUL byte ends the chain; what follows is a
// shader file's text. Nothing may crash, hang or read outside the pack folder; a parsed chain must
// be whole (every pass with a shader, within the limits).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/gpu/gl/pfx_chain.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOutside[] = "never read\n";  // the text of the file beside the pack

const fs::path& pack() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("pfx-fuzz-" + std::to_string(::getpid())) / "pack";
        fs::create_directories(d / "sub");
        std::ofstream(d / "sub/a.glsl") << "void main() { o = vec4(1.0); }\n";
        std::ofstream(d.parent_path() / "outside.glsl") << kOutside;
        return d;
    }();
    return dir;
}

// `inside` is the text of the one file of the pack the input wrote.
void check(const PfxChain& c, const std::string& inside) {
    if (c.pass_count < 1 || c.pass_count > kPfxMaxPasses) std::abort();
    for (int i = 0; i < c.pass_count; ++i) {
        const PfxPass& p = c.passes[i];
        if (!p.shader || p.input_count > kPfxMaxInputs || p.uniform_count > kPfxMaxUniforms) std::abort();
        if (!(p.scale > 0.0f && p.scale <= 4.0f)) std::abort();
        // A shader reads as far as its first NUL byte.
        if (p.shader == std::string(kOutside) && inside.substr(0, inside.find('\0')) != kOutside)
            std::abort();  // a path left the folder
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    const std::string chain_text = all.substr(0, nul), shader = nul == std::string::npos ? "" : all.substr(nul + 1);
    PfxChain chain;
    char err[256];
    if (pfx_chain_parse(chain_text.c_str(), "fuzz", nullptr, nullptr, &chain, err, sizeof err)) {
        check(chain, shader);
        pfx_chain_free(&chain);
    }
    std::ofstream(pack() / "b.glsl", std::ios::binary | std::ios::trunc) << shader;
    const fs::path file = pack() / "chain.pfx";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << chain_text;
    if (pfx_chain_load_file(file.c_str(), &chain, err, sizeof err)) {
        check(chain, shader);
        pfx_chain_free(&chain);
    }
    return 0;
}
