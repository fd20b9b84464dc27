// pfx_chain.cpp — the ".pfx" parser, the shader loaders and the chain file reader (see pfx_chain.h).
//
// The format is line oriented: "pfx 1" first, then `pass NAME` blocks of directives. Tokens are runs
// of characters other than space, tab, CR, LF and '#'; a '#' ends its token and the rest of the line.
// Over-long tokens are cut to their buffer, never rejected.
#include "runtime/gpu/gl/pfx_chain.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// One line of the text, handed out token by token.
struct Line {
    // The unread rest of the line runs from p up to, not including, end, which sits on the newline
    // or on the text's final zero; the line itself is not zero-terminated.
    const char* p;
    const char* end;
    bool comment = false;  // a '#' was met: nothing further on the line is read

    // Counting CR as a separator lets text with CRLF line ends parse like plain LF text.
    static bool sep(char c) { return c == ' ' || c == '\t' || c == '\r'; }
    // The next token cut to cap - 1 characters (the rest skipped); false when the line has none.
    bool next(char* out, size_t cap) {
        // The buffer is terminated even when no token follows, so callers may compare it without
        // testing the result, as the version check and the two-word settings do.
        out[0] = 0;
        if (comment) return false;
        while (p < end && sep(*p)) ++p;
        size_t n = 0;
        while (p < end && !sep(*p) && *p != '#' && *p != 0) {
            // Skipped characters still advance p, so the tail of a long token is not taken for the
            // next one: with cap 16, a 20-character token stores 15 and consumes all 20.
            if (n + 1 < cap) out[n++] = *p;
            ++p;
        }
        out[n] = 0;
        if (p < end && *p == '#') comment = true;
        return n > 0;
    }
};

// Copies a text into malloc memory, because shader bodies are released with std::free whichever
// loader made them. Null means the allocation failed and err says so.
char* dup_text(const char* s, char* err, size_t err_size) {
    const size_t n = std::strlen(s);
    char* t = static_cast<char*>(std::malloc(n + 1));
    if (!t) {
        std::snprintf(err, err_size, "out of memory");
        return nullptr;
    }
    std::memcpy(t, s, n + 1);
    return t;
}

// Unlike strncpy, snprintf terminates dst when the text is cut; a null src gives an empty string.
void copy_cut(char* dst, size_t cap, const char* src) {
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// The whole token is a floating-point number (infinities and NaN spellings included).
bool whole_number(const char* tok, float* v) {
    char* endp = nullptr;
    *v = std::strtof(tok, &endp);
    // The first test refuses a token with no number at its start, the second one with something
    // left over: "1.5x" stops at the x and fails.
    return endp != tok && *endp == 0;
}

// Lets each error exit be a single return statement: the message is formatted while the argument
// is evaluated, then the bodies loaded so far are released and the result is passed through.
int fail_free(PfxChain* c, int result) {
    pfx_chain_free(c);
    return result;
}

}  // namespace

// Formats in two steps so that the caller's text, cut to 199 characters, can follow the line
// number. The constant 0 it returns doubles as the parser's failure result.
int pfx_fail(char* err, size_t err_size, int line, const char* format, ...) {
    char msg[200];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    if (err && err_size) std::snprintf(err, err_size, "line %d: %s", line, msg);
    return 0;
}

// Walks the whole array instead of stopping at pass_count, so unused slots must hold null shaders;
// a chain has to be zeroed or parsed before it comes here. Clearing each pointer makes a second
// call harmless.
void pfx_chain_free(PfxChain* chain) {
    if (!chain) return;
    for (PfxPass& p : chain->passes) {
        std::free(p.shader);
        p.shader = nullptr;
    }
    chain->pass_count = 0;
}

// Reads the text once, line by line, with each directive changing the most recently opened pass,
// then checks what can only be judged on the complete chain. Returns 1 with the shader bodies
// owned by the chain, or 0 with err filled and no body left allocated, except that a null chain
// returns 0 at once.
int pfx_chain_parse(const char* text, const char* name, PfxShaderLoader loader, void* loader_ctx, PfxChain* chain,
                    char* err, size_t err_size) {
    if (!chain) return 0;
    // Old contents are overwritten, not released: a chain that still holds shader bodies must go
    // through pfx_chain_free first.
    std::memset(chain, 0, sizeof *chain);
    copy_cut(chain->name, sizeof chain->name, name);
    if (!loader) loader = pfx_builtin_only;
    if (err && err_size) err[0] = 0;
    const char* s = text ? text : "";
    // Each pass's built-in body ("" for a file's), whose samplers are checked once the chain is read.
    char builtin[kPfxMaxPasses][32] = {};
    // Blank and comment lines are counted too, so the number in a message matches the line in an
    // editor.
    int line_no = 0;
    bool header = false;
    PfxChain& c = *chain;
    while (*s) {
        const char* eol = std::strchr(s, '\n');
        // A last line without a newline ends at the text's terminator; s then lands there as well
        // and the loop stops.
        const char* end = eol ? eol : s + std::strlen(s);
        ++line_no;
        Line ln{s, end};
        // Advanced before the line is parsed, so that every continue below moves on to the next
        // line.
        s = eol ? eol + 1 : end;
        char word[32];
        if (!ln.next(word, sizeof word)) continue;
        if (!header) {
            char ver[16];
            // A bare "pfx" leaves ver empty, which fails the comparison below.
            ln.next(ver, sizeof ver);
            if (std::strcmp(word, "pfx") != 0 || std::strcmp(ver, "1") != 0)
                return fail_free(&c, pfx_fail(err, err_size, line_no, "expected 'pfx 1' first"));
            header = true;
            continue;
        }
        if (std::strcmp(word, "pass") == 0) {
            if (c.pass_count >= kPfxMaxPasses)
                return fail_free(&c, pfx_fail(err, err_size, line_no, "more than %d passes", kPfxMaxPasses));
            char pname[32];
            if (!ln.next(pname, sizeof pname))
                return fail_free(&c, pfx_fail(err, err_size, line_no, "pass needs a name"));
            // Names are compared after being cut to 31 characters, so two long names that differ
            // only later count as duplicates. Uniqueness lets an input's source name match one
            // pass at most.
            for (int i = 0; i < c.pass_count; ++i)
                if (std::strcmp(c.passes[i].name, pname) == 0)
                    return fail_free(&c, pfx_fail(err, err_size, line_no, "duplicate pass '%s'", pname));
            PfxPass& p = c.passes[c.pass_count++];
            // Zero is the default of every setting but scale: rgba8, linear, replace and run, with
            // no shader yet.
            std::memset(&p, 0, sizeof p);
            std::memcpy(p.name, pname, sizeof pname);
            p.scale = 1.0f;
            continue;
        }
        if (c.pass_count == 0) return fail_free(&c, pfx_fail(err, err_size, line_no, "'%s' outside a pass", word));
        const int index = c.pass_count - 1;
        PfxPass& p = c.passes[index];
        if (std::strcmp(word, "shader") == 0) {
            char arg[512];
            if (!ln.next(arg, sizeof arg))
                return fail_free(&c, pfx_fail(err, err_size, line_no, "shader needs an argument"));
            // The loader writes to its own buffer because pfx_fail then puts the line number in
            // front of its message.
            char lerr[160] = {};
            char* body = loader(arg, loader_ctx, lerr, sizeof lerr);
            if (!body) return fail_free(&c, pfx_fail(err, err_size, line_no, "%s", lerr));
            // A second shader line replaces the first. The old body goes only once the new one is
            // loaded; if loading fails, fail_free releases it.
            std::free(p.shader);
            p.shader = body;
            // Skips the 8 characters of "builtin:", so "builtin:blur" is kept as "blur". A file's
            // shader stores "", which also clears the name left by an earlier built-in line.
            copy_cut(builtin[index], sizeof builtin[index], std::strncmp(arg, "builtin:", 8) == 0 ? arg + 8 : "");
        } else if (std::strcmp(word, "input") == 0) {
            char sampler[32], src[32];
            const bool a = ln.next(sampler, sizeof sampler);
            const bool b = a && ln.next(src, sizeof src);
            if (!b) return fail_free(&c, pfx_fail(err, err_size, line_no, "input <sampler> <source>"));
            if (p.input_count >= kPfxMaxInputs)
                return fail_free(&c, pfx_fail(err, err_size, line_no, "more than %d inputs", kPfxMaxInputs));
            // Ends up as one of the PFX_SRC_ codes or as the index of an earlier pass. The fixed
            // words are tested first, so a pass that is named "mask" or "previous" cannot be
            // reached by its name.
            int32_t code;
            if (std::strcmp(src, "source") == 0) {
                code = PFX_SRC_SOURCE;
            } else if (std::strcmp(src, "mask") == 0) {
                code = PFX_SRC_MASK;
                // Kept on the chain, not the pass: one input reading the mask in any pass sets it,
                // and reads_depth works the same way.
                c.reads_mask = 1;
            } else if (std::strcmp(src, "source_down") == 0) {
                code = PFX_SRC_SOURCE_DOWN;
            } else if (std::strcmp(src, "depth") == 0) {
                code = PFX_SRC_DEPTH;
                c.reads_depth = 1;
            } else if (std::strcmp(src, "history") == 0) {
                code = PFX_SRC_HISTORY;
            } else if (std::strcmp(src, "previous") == 0) {
                if (index == 0)
                    return fail_free(&c, pfx_fail(err, err_size, line_no, "the first pass has no previous"));
                // Stored as a plain index, like a named pass: in the third pass, index 2,
                // "previous" becomes 1.
                code = index - 1;
            } else {
                code = -100;
                // Stops before the current pass, so a pass cannot name itself or a later one and
                // each index stored here points backwards.
                for (int i = 0; i < index; ++i)
                    if (std::strcmp(c.passes[i].name, src) == 0) code = i;
                if (code == -100)
                    return fail_free(&c, pfx_fail(err, err_size, line_no,
                                                  "unknown input '%s' (source, mask, depth, history, previous or an "
                                                  "earlier pass)",
                                                  src));
            }
            PfxInput& in = p.inputs[p.input_count++];
            std::memcpy(in.sampler, sampler, sizeof sampler);
            in.source = code;
        } else if (std::strcmp(word, "scale") == 0) {
            char tok[32];
            const bool have = ln.next(tok, sizeof tok);
            const float v = have ? std::strtof(tok, nullptr) : 0.0f;
            // Written as a negated range so that NaN, which fails both comparisons, is refused as
            // well.
            if (!have || !(v > 0.0f && v <= 4.0f))
                return fail_free(&c, pfx_fail(err, err_size, line_no, "scale must be in (0, 4]"));
            p.scale = v;
        } else if (std::strcmp(word, "format") == 0 || std::strcmp(word, "filter") == 0 ||
                   std::strcmp(word, "blend") == 0 || std::strcmp(word, "generated") == 0) {
            // Two-word settings: the word that stores 0, the one that stores 1, and the message.
            struct Choice {
                const char* word;
                const char* zero;
                const char* one;
                const char* message;
                // A pointer to member lets one loop write whichever of the four settings the line
                // names.
                int32_t PfxPass::*field;
            };
            static const Choice k_choices[] = {
                {"format", "rgba8", "rgba16f", "format must be rgba8 or rgba16f", &PfxPass::format},
                {"filter", "linear", "nearest", "filter must be linear or nearest", &PfxPass::filter},
                {"blend", "replace", "screen", "blend must be replace or screen", &PfxPass::blend},
                {"generated", "run", "reuse", "generated must be reuse or run", &PfxPass::generated},
            };
            // The words in the table and in the condition above must stay in step: one listed only
            // in the condition would match no row and its line would be accepted without effect.
            for (const Choice& ch : k_choices) {
                if (std::strcmp(word, ch.word) != 0) continue;
                char tok[16];
                // With no value on the line tok is empty, matches neither word and gives the row's
                // message.
                ln.next(tok, sizeof tok);
                if (std::strcmp(tok, ch.zero) == 0)
                    p.*ch.field = 0;
                else if (std::strcmp(tok, ch.one) == 0)
                    p.*ch.field = 1;
                else
                    return fail_free(&c, pfx_fail(err, err_size, line_no, "%s", ch.message));
            }
        } else if (std::strcmp(word, "uniform") == 0) {
            if (p.uniform_count >= kPfxMaxUniforms)
                return fail_free(&c, pfx_fail(err, err_size, line_no, "more than %d uniforms", kPfxMaxUniforms));
            char uname[32];
            if (!ln.next(uname, sizeof uname))
                return fail_free(&c, pfx_fail(err, err_size, line_no, "uniform needs a name"));
            float values[4] = {};
            int n = 0;
            char tok[32];
            // Testing n first leaves a fifth token unread. "uniform tint 1 0.5" gives count 2 and
            // values 1, 0.5, 0, 0.
            while (n < 4 && ln.next(tok, sizeof tok)) {
                if (!whole_number(tok, &values[n]))
                    return fail_free(&c, pfx_fail(err, err_size, line_no, "bad number '%s'", tok));
                ++n;
            }
            if (n == 0) return fail_free(&c, pfx_fail(err, err_size, line_no, "uniform '%s' needs 1..4 values", uname));
            PfxUniform& u = p.uniforms[p.uniform_count++];
            std::memcpy(u.name, uname, sizeof uname);
            u.count = n;
            std::memcpy(u.values, values, sizeof values);
        } else {
            return fail_free(&c, pfx_fail(err, err_size, line_no, "unknown directive '%s'", word));
        }
    }
    if (!header) return fail_free(&c, pfx_fail(err, err_size, line_no, "empty preset"));
    if (c.pass_count == 0) return fail_free(&c, pfx_fail(err, err_size, line_no, "no passes"));
    // From here on the checks concern the whole chain, so their messages name a pass instead of a
    // line.
    for (int i = 0; i < c.pass_count; ++i)
        if (!c.passes[i].shader) {
            std::snprintf(err, err_size, "pass '%s' has no shader", c.passes[i].name);
            return fail_free(&c, 0);
        }
    // Which pass is last is known only now. Its scale and generated settings are overridden
    // without an error, whatever the text said.
    PfxPass& last = c.passes[c.pass_count - 1];
    last.scale = 1.0f;
    last.generated = 0;
    for (int i = 0; i + 1 < c.pass_count; ++i)
        if (c.passes[i].blend == 1) {
            std::snprintf(err, err_size, "pass '%s': only the last pass may blend", c.passes[i].name);
            return fail_free(&c, 0);
        }
    // A built-in body reads its samplers by name: one the pass does not bind would fail only when the
    // chain is compiled, on the renderer's thread.
    for (int i = 0; i < c.pass_count; ++i) {
        // The list ends with a null pointer. A pass whose shader came from a file has no list, and
        // a null list skips the check.
        const char* const* wanted = builtin[i][0] ? pfx_builtin_inputs(builtin[i]) : nullptr;
        for (; wanted && *wanted; ++wanted) {
            bool bound = false;
            for (int k = 0; k < c.passes[i].input_count; ++k)
                bound |= std::strcmp(c.passes[i].inputs[k].sampler, *wanted) == 0;
            if (!bound) {
                std::snprintf(err, err_size, "pass '%s': builtin:%s needs an input named '%s'", c.passes[i].name,
                              builtin[i], *wanted);
                return fail_free(&c, 0);
            }
        }
    }
    return 1;
}

// Returns the whole file as zero-terminated malloc memory that the caller frees, or null with err
// filled.
char* pfx_read_file(const char* path, char* err, size_t err_size) {
    // A folder opens on some systems and reads as nothing, and opening a pipe waits for a writer:
    // only a regular file is opened.
    std::error_code ec;
    // Passing ec makes a failed lookup return false instead of throwing, so a missing file ends in
    // the ordinary error.
    if (!path || !std::filesystem::is_regular_file(std::filesystem::u8path(path), ec)) {
        std::snprintf(err, err_size, "cannot open '%s'", path ? path : "");
        return nullptr;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::snprintf(err, err_size, "cannot open '%s'", path);
        return nullptr;
    }
    // Stays -1 if the seek fails, and ftell also reports failure as -1, so one test below covers
    // both along with the size limit.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || size > kPfxMaxFileBytes || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        std::snprintf(err, err_size, "'%s' too large", path);
        return nullptr;
    }
    // The extra byte holds the terminator; the limit checked above keeps the sum from overflowing.
    char* text = static_cast<char*>(std::malloc(size_t(size) + 1));
    if (!text) {
        std::fclose(f);
        std::snprintf(err, err_size, "out of memory");
        return nullptr;
    }
    const size_t got = std::fread(text, 1, size_t(size), f);
    text[got] = 0;  // a short read ends the text where reading stopped
    std::fclose(f);
    return text;
}

// Serves as the whole loader for built-in presets and as the "builtin:" branch of pfx_file_loader.
// The unnamed parameter is there only to fit the loader signature.
char* pfx_builtin_only(const char* arg, void*, char* err, size_t err_size) {
    static const char kPrefix[] = "builtin:";
    if (!arg || std::strncmp(arg, kPrefix, sizeof kPrefix - 1) != 0) {
        std::snprintf(err, err_size, "built-in presets take built-in shaders only: '%s'", arg ? arg : "");
        return nullptr;
    }
    const char* name = arg + sizeof kPrefix - 1;
    const char* body = pfx_builtin_shader(name);
    if (!body) {
        std::snprintf(err, err_size, "unknown built-in shader '%s'", name);
        return nullptr;
    }
    // Handed out as a copy because the chain frees its bodies, and the built-in text must not be
    // freed.
    return dup_text(body, err, err_size);
}

namespace {

// Whether `path`, with every link followed, lies in `folder` or below it.
bool inside_folder(const char* path, const char* folder) {
    namespace fs = std::filesystem;
    // Both paths are resolved before they are compared, so ".." parts and links cannot hide where
    // the file lies. An error in either step counts as outside.
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::u8path(folder[0] ? folder : "."), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(fs::u8path(path), ec);
    if (ec) return false;
    auto t = target.begin();
    // Compares whole path parts, not characters: for the folder /packs/a, the file
    // /packs/ab/x.glsl is refused because "ab" differs from "a", although the strings share a
    // prefix.
    for (auto b = base.begin(); b != base.end(); ++b, ++t) {
        if (b->empty()) continue;  // the empty last part of a folder with a trailing slash
        if (t == target.end() || *t != *b) return false;
    }
    return true;
}

}  // namespace

// Resolves a shader argument against the chain's folder, passed in as the context pointer. An
// absolute path, or any path when the folder is empty, is used as written but must still pass the
// folder check.
char* pfx_file_loader(const char* arg, void* folder, char* err, size_t err_size) {
    if (std::strncmp(arg, "builtin:", 8) == 0) return pfx_builtin_only(arg, nullptr, err, err_size);
    const char* dir = folder ? static_cast<const char*>(folder) : "";
    char path[1024];
    if (arg[0] == '/' || !dir[0])
        copy_cut(path, sizeof path, arg);
    else
        std::snprintf(path, sizeof path, "%s/%s", dir, arg);
    // A chain comes from a pack the player downloaded: it reads its own files, nothing else.
    if (!inside_folder(path, dir)) {
        std::snprintf(err, err_size, "shader '%s' is outside the chain's folder", arg);
        return nullptr;
    }
    return pfx_read_file(path, err, err_size);
}

// Reads the file, works out its folder for the shader loader and parses. The chain is zeroed
// first, so pfx_chain_free may be called on it even if the file could not be read.
int pfx_chain_load_file(const char* path, PfxChain* chain, char* err, size_t err_size) {
    if (!chain) return 0;
    std::memset(chain, 0, sizeof *chain);
    char* text = pfx_read_file(path, err, err_size);
    if (!text) return 0;
    // The folder: the path up to the later of its last '/' and its last '\'.
    char folder[1024];
    copy_cut(folder, sizeof folder, path);
    char* a = std::strrchr(folder, '/');
    char* b = std::strrchr(folder, '\\');
    // For "packs/crt/main.pfx" the folder becomes "packs/crt"; a bare "main.pfx" leaves it empty,
    // which inside_folder takes as the current directory.
    char* cut = a > b ? a : b;
    if (cut)
        *cut = 0;
    else
        folder[0] = 0;
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, folder, chain, err, err_size);
    // Can go now, since the chain keeps copies of the names and numbers and its own shader bodies,
    // no pointers into the text.
    std::free(text);
    return ok;
}

int pfx_chain_builtin(const char* name, PfxChain* chain, char* err, size_t err_size) {
    const char* text = pfx_preset_text(name);
    if (!text) {
        std::snprintf(err, err_size, "unknown preset '%s'", name ? name : "");
        return 0;
    }
    return pfx_chain_parse(text, name, pfx_builtin_only, nullptr, chain, err, err_size);
}

// Sets the uniform in each pass that declares it and returns how many entries matched; 0 means the
// name is nowhere in the chain.
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int count, const float* values) {
    if (!chain || !name) return 0;
    int changed = 0;
    // A uniform holds four floats at most, so extra values are dropped.
    const int n = count < 4 ? count : 4;
    for (int i = 0; i < chain->pass_count; ++i) {
        PfxPass& p = chain->passes[i];
        for (int j = 0; j < p.uniform_count; ++j) {
            PfxUniform& u = p.uniforms[j];
            if (std::strcmp(u.name, name) != 0) continue;
            u.count = n;
            // Only the first n values are replaced: 1, 2, 3, 4 set with the two values 9, 8
            // becomes 9, 8, 3, 4 with count 2. Null values change the count alone.
            if (n > 0 && values) std::memcpy(u.values, values, sizeof(float) * size_t(n));
            ++changed;
        }
    }
    return changed;
}
