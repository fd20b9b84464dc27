// pfx_chain.h — post-effect chains: the ".pfx" text format, its parser, the two shader loaders, the
// chain file reader, the three built-in presets ("bloom", "fxaa", "fxaa_hq", program text parsed like
// any user file) and the library of built-in shader bodies. Plain CPU code with no state: the
// post-effect executor (gpu_gl_postfx.cpp) parses and runs chains; tests parse them directly.
//
// A chain is up to 16 passes; each names its fragment shader, up to 4 inputs, up to 8 uniforms with
// constant values, its output scale, format, filter and blend. Every failure is a text in the
// caller's buffer ("line N: reason" for parse errors) and a 0 result; nothing is printed here.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kPfxMaxPasses = 16;
inline constexpr int kPfxMaxInputs = 4;
inline constexpr int kPfxMaxUniforms = 8;
inline constexpr long kPfxMaxFileBytes = 1048576;

// Input sources besides the index of an earlier pass.
enum : int32_t {
    PFX_SRC_SOURCE = -1,       // copy of the presented rectangle at full size
    PFX_SRC_MASK = -2,         // window-size glow mask
    PFX_SRC_SOURCE_DOWN = -3,  // the presented rectangle reduced to the pass's output size
    PFX_SRC_DEPTH = -4,        // window-size linear depth
    PFX_SRC_HISTORY = -5,      // the pass's own output from its previous run
};

struct PfxInput {
    char sampler[32];
    int32_t source;
};

struct PfxUniform {
    char name[32];
    int32_t count;  // 1..4
    float values[4];
};

struct PfxPass {
    char name[32];
    char* shader;     // heap text owned by the chain (malloc), null when none
    float scale;      // 0 < scale <= 4, of the presented rectangle
    int32_t format;   // 0 rgba8, 1 rgba16f
    int32_t filter;   // 0 linear, 1 nearest
    int32_t generated;// 0 run, 1 reuse (recorded only)
    int32_t blend;    // 0 replace, 1 screen
    int32_t input_count, uniform_count;
    PfxInput inputs[kPfxMaxInputs];
    PfxUniform uniforms[kPfxMaxUniforms];
};

struct PfxChain {
    char name[32];
    int32_t pass_count;
    int32_t reads_mask, reads_depth;
    PfxPass passes[kPfxMaxPasses];
};

// Gives the shader text for a `shader` argument: a malloc'd text the chain takes over, or null after
// writing the reason into err.
using PfxShaderLoader = char* (*)(const char* arg, void* ctx, char* err, size_t err_size);

// 1 when the text is a valid chain; 0 with the reason in err (the chain then holds no pass and no
// text). Zeroes the chain first (texts it held are not freed: that is the owner's duty). A null
// loader takes built-in shaders only.
int pfx_chain_parse(const char* text, const char* name, PfxShaderLoader loader, void* loader_ctx, PfxChain* chain,
                    char* err, size_t err_size);
// Reads and parses a chain file; relative shader paths are read beside it.
int pfx_chain_load_file(const char* path, PfxChain* chain, char* err, size_t err_size);
// Parses the preset "bloom", "fxaa" or "fxaa_hq".
int pfx_chain_builtin(const char* name, PfxChain* chain, char* err, size_t err_size);
// The preset's text, null for an unknown name.
const char* pfx_preset_text(const char* name);
// A chain file's whole text (malloc'd, NUL-terminated), or null with the reason ("cannot open" also
// for a folder, a pipe or a device: reading those could block or never end).
char* pfx_read_file(const char* path, char* err, size_t err_size);
// Loaders: "builtin:NAME" from the library; otherwise a file in the chain's folder (ctx: that folder)
// or below it: a path that leads out of it, by ".." or a link, is refused.
char* pfx_file_loader(const char* arg, void* folder, char* err, size_t err_size);
char* pfx_builtin_only(const char* arg, void* ctx, char* err, size_t err_size);
// The built-in body itself (not a copy) for fxaa, bloom_bright, blur, bloom_composite; else null.
const char* pfx_builtin_shader(const char* name);
// The samplers that built-in body reads, a null-ended list (a pass using it must bind each with an
// "input" line); null for an unknown name.
const char* const* pfx_builtin_inputs(const char* name);
// Frees every pass's text; the chain is then empty.
void pfx_chain_free(PfxChain* chain);
// Sets every uniform of that name (count min(count, 4)); the number changed.
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int count, const float* values);
// Writes "line L: <message>" into err; returns 0.
int pfx_fail(char* err, size_t err_size, int line, const char* format, ...);
