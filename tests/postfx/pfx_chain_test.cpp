// The ".pfx" parser: a table of good and bad chains with the exact texts of their errors, the
// built-in presets, the loaders and the chain file reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "runtime/gpu/gl/pfx_chain.h"
#include "tests/support/forked_exit.h"

namespace {

namespace fs = std::filesystem;

// The chain record; the test suite below is named for it, which hides the name in its tests.
using Chain = ::PfxChain;

// Parses with built-in shaders only; the error text ("" when it parsed).
std::string parse(const std::string& text, PfxChain* c) {
    // The buffer starts with a marker, so a failed parse that writes no message returns
    // "untouched" and matches none of the expected texts.
    char err[256] = "untouched";
    // The two null arguments leave the parser without a file loader, which is why `shader
    // glow.glsl` is refused in the table below while `builtin:` names work.
    const int ok = pfx_chain_parse(text.c_str(), "t", nullptr, nullptr, c, err, sizeof err);
    if (ok) return "";
    EXPECT_EQ(c->pass_count, 0) << "a failed parse keeps no pass";
    // The loop walks the whole fixed array because pass_count is already 0 here. With no shader
    // text left, callers need not free a chain whose parse failed.
    for (const PfxPass& p : c->passes) EXPECT_EQ(p.shader, nullptr);
    return err;
}

std::string read_text(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, so a missing result shows up as a
    // text mismatch in the caller.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Fixture that gives each test an empty folder. From here on the plain name PfxChain in this
// namespace means the fixture, so parse(), which takes the record by that name, has to stay above
// it.
class PfxChain : public ::testing::Test {
  protected:
    // The process number keeps test processes that run at the same time out of each other's
    // folders.
    fs::path dir = fs::temp_directory_path() / ("pfx_chain_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    // remove_all deletes a symbolic link itself and does not follow it, so the link back to this
    // folder made in a later test cannot cause a loop.
    void TearDown() override { fs::remove_all(dir); }
    // Creates or overwrites a file under the test folder. Any subfolder in the name must exist
    // already. The stream is a temporary, so the file is flushed and closed before the path is
    // returned.
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

const std::string kHead = "pfx 1\npass a\n  shader builtin:blur\n";

TEST_F(PfxChain, BadChainsReportLineAndReason) {
    struct Case {
        std::string text, error;
    };
    // Pass names are cut to 31 characters before they are compared, so two names that differ only
    // in character 32 count as duplicates and the message shows the cut form.
    const std::string name31 = std::string(31, 'n');
    const Case cases[] = {
        {"", "line 0: empty preset"},
        {"# only\n\n# comments\n", "line 3: empty preset"},
        {"pfx 1", "line 1: no passes"},
        {"pfx 2\npass a\n", "line 1: expected 'pfx 1' first"},
        {"pfx 1.0\n", "line 1: expected 'pfx 1' first"},
        {"pass a\n", "line 1: expected 'pfx 1' first"},
        {"pfx 1\nshader builtin:blur\n", "line 2: 'shader' outside a pass"},
        {"pfx 1\nbogus\n", "line 2: 'bogus' outside a pass"},
        {kHead + "  bogus 1\n", "line 4: unknown directive 'bogus'"},
        {kHead + "pfx 1\n", "line 4: unknown directive 'pfx'"},
        {"pfx 1\npass\n", "line 2: pass needs a name"},
        {kHead + "pass a\n", "line 4: duplicate pass 'a'"},
        {"pfx 1\npass " + name31 + "x\n  shader builtin:blur\npass " + name31 + "y\n",
         "line 4: duplicate pass '" + name31 + "'"},
        {kHead + "  shader\n", "line 4: shader needs an argument"},
        {kHead + "  shader builtin:nope\n", "line 4: unknown built-in shader 'nope'"},
        {kHead + "  shader glow.glsl\n", "line 4: built-in presets take built-in shaders only: 'glow.glsl'"},
        {kHead + "  input u_tex\n", "line 4: input <sampler> <source>"},
        {kHead + "  input u_tex previous\n", "line 4: the first pass has no previous"},
        {kHead + "  input u_tex a\n",
         "line 4: unknown input 'a' (source, mask, depth, history, previous or an earlier pass)"},
        {kHead + "  input a source\n  input b source\n  input c source\n  input d source\n  input e source\n",
         "line 8: more than 4 inputs"},
        {kHead + "  scale 0\n", "line 4: scale must be in (0, 4]"},
        {kHead + "  scale 4.01\n", "line 4: scale must be in (0, 4]"},
        {kHead + "  scale nan\n", "line 4: scale must be in (0, 4]"},
        {kHead + "  scale\n", "line 4: scale must be in (0, 4]"},
        {kHead + "  format rgb8\n", "line 4: format must be rgba8 or rgba16f"},
        {kHead + "  format\n", "line 4: format must be rgba8 or rgba16f"},
        {kHead + "  filter cubic\n", "line 4: filter must be linear or nearest"},
        {kHead + "  blend add\n", "line 4: blend must be replace or screen"},
        {kHead + "  generated skip\n", "line 4: generated must be reuse or run"},
        {kHead + "  uniform\n", "line 4: uniform needs a name"},
        {kHead + "  uniform u_x\n", "line 4: uniform 'u_x' needs 1..4 values"},
        {kHead + "  uniform u_x 1 x\n", "line 4: bad number 'x'"},
        {kHead + "  uniform u_x 1.5f\n", "line 4: bad number '1.5f'"},
        {kHead + repeat("  uniform u 1\n", 8) + "  uniform u 1\n", "line 12: more than 8 uniforms"},
        {"pfx 1\npass a\n", "pass 'a' has no shader"},
        {kHead + "  blend screen\npass b\n  shader builtin:blur\n", "pass 'a': only the last pass may blend"},
    };
    for (const Case& c : cases) {
        Chain chain;
        EXPECT_EQ(parse(c.text, &chain), c.error) << c.text;
        // A failure drops the passes but not the name, which still holds the one given to the
        // parser.
        EXPECT_STREQ(chain.name, "t") << "the name stays";
    }
    // A seventeenth pass fails at its own line.
    std::string text = "pfx 1\n";
    for (int i = 0; i < 17; ++i) text += "pass p" + std::to_string(i) + "\n  shader builtin:blur\n";
    Chain chain;
    EXPECT_EQ(parse(text, &chain), "line 34: more than 16 passes");
}

TEST_F(PfxChain, GoodChainsParseWithDefaultsAndNormalisedLastPass) {
    // The text also pins down what the parser tolerates: tabs, a carriage return at the line end,
    // a comment with no space before it (`0.5#cut`), surplus words after `generated reuse`, a
    // fifth uniform value, and a suffix on a scale (`2x`), although the same kind of suffix on a
    // uniform value is an error.
    const std::string text =
        "pfx 1 # header comment\n"
        "# comment\n\n"
        "pass first # named\n"
        "\tshader builtin:blur\n"
        "  shader builtin:fxaa\n"  // a second shader replaces the first
        "  scale 2x\n"
        "  format rgba16f\n"
        "  filter nearest\n"
        "  generated reuse extra tokens\n"
        "  input u_tex source\n"
        "  input u_m mask\n"
        "  input u_h history\n"
        "  uniform u_four 1 2 3 4 5\n"
        "  uniform u_inf inf\n"
        "pass second\n"
        "  shader builtin:bloom_composite\n"
        "  input u_bloom previous\n"
        "  input u_mask first\n"
        "  input u_d depth\n"
        "  input u_s source_down\n"
        "  scale 0.5#cut\n"
        "  generated reuse\n"
        "  blend screen\r\n";
    Chain c;
    ASSERT_EQ(parse(text, &c), "");
    ASSERT_EQ(c.pass_count, 2);
    // The source decides these flags, not the sampler name: `u_m mask` in the first pass sets this
    // one, while `u_mask first` merely reads another pass.
    EXPECT_EQ(c.reads_mask, 1);
    EXPECT_EQ(c.reads_depth, 1);
    const PfxPass& a = c.passes[0];
    EXPECT_STREQ(a.name, "first");
    EXPECT_STREQ(a.shader, pfx_builtin_shader("fxaa"));
    // This compares addresses, where the line above compares text. The chain frees its shader
    // texts, so it must hold copies and not pointers to the built-in strings.
    EXPECT_NE(a.shader, pfx_builtin_shader("fxaa")) << "a copy the chain owns";
    EXPECT_FLOAT_EQ(a.scale, 2.0f);
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.filter, 1);
    EXPECT_EQ(a.generated, 1);
    ASSERT_EQ(a.input_count, 3);
    EXPECT_EQ(a.inputs[0].source, PFX_SRC_SOURCE);
    EXPECT_EQ(a.inputs[1].source, PFX_SRC_MASK);
    EXPECT_EQ(a.inputs[2].source, PFX_SRC_HISTORY);
    ASSERT_EQ(a.uniform_count, 2);
    // Five values were given; the first four are kept and the fifth is dropped without an error.
    EXPECT_EQ(a.uniforms[0].count, 4);
    EXPECT_FLOAT_EQ(a.uniforms[0].values[3], 4.0f);
    // Infinity is accepted as a uniform value, whereas scale has a range check that refuses even
    // nan.
    EXPECT_TRUE(std::isinf(a.uniforms[1].values[0]));
    const PfxPass& b = c.passes[1];
    // An input that reads another pass stores that pass's index. `previous` in pass 1 and the name
    // `first` both resolve to 0.
    EXPECT_EQ(b.inputs[0].source, 0);
    EXPECT_EQ(b.inputs[1].source, 0);
    EXPECT_EQ(b.inputs[2].source, PFX_SRC_DEPTH);
    EXPECT_EQ(b.inputs[3].source, PFX_SRC_SOURCE_DOWN);
    // The text asked for 0.5 and `generated reuse`; the parser overrides both on the final pass,
    // without an error.
    EXPECT_FLOAT_EQ(b.scale, 1.0f) << "the last pass draws the whole rectangle";
    EXPECT_EQ(b.generated, 0);
    EXPECT_EQ(b.blend, 1);
    EXPECT_EQ(b.format, 0);
    EXPECT_EQ(b.filter, 0);
    // Setting two values lowers the count to 2 and overwrites only the first two slots, so the old
    // third value 3 is still stored. The reference `a` points into `c` and sees the change at
    // once.
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_four", 2, std::array<float, 2>{9, 8}.data()), 1);
    EXPECT_EQ(a.uniforms[0].count, 2);
    EXPECT_FLOAT_EQ(a.uniforms[0].values[0], 9.0f);
    EXPECT_FLOAT_EQ(a.uniforms[0].values[2], 3.0f);
    pfx_chain_free(&c);
    // Freeing also resets the record, which lets the tests below load into the same variable
    // again.
    EXPECT_EQ(c.pass_count, 0);
    EXPECT_EQ(c.passes[0].shader, nullptr);
}

TEST_F(PfxChain, BuiltinPresets) {
    Chain c;
    char err[200];
    ASSERT_EQ(pfx_chain_builtin("bloom", &c, err, sizeof err), 1) << err;
    EXPECT_STREQ(c.name, "bloom");
    ASSERT_EQ(c.pass_count, 8);
    // The mask is read by the preset and depth is not.
    EXPECT_EQ(c.reads_mask, 1);
    EXPECT_EQ(c.reads_depth, 0);
    EXPECT_STREQ(c.passes[0].name, "bright");
    EXPECT_EQ(c.passes[0].inputs[0].source, PFX_SRC_SOURCE_DOWN);
    EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].values[0], 0.55f);
    EXPECT_FLOAT_EQ(c.passes[5].uniforms[0].values[0], 3.0f);  // h3: u_dir 3 0
    // Index 7 is the last of the eight passes, the only place where the parser allows a blend.
    EXPECT_EQ(c.passes[7].blend, 1);
    EXPECT_FLOAT_EQ(c.passes[3].scale, 0.25f);
    pfx_chain_free(&c);
    for (const char* name : {"fxaa", "fxaa_hq"}) {
        ASSERT_EQ(pfx_chain_builtin(name, &c, err, sizeof err), 1) << err;
        ASSERT_EQ(c.pass_count, 1);
        // strcmp gives 0 for "fxaa", which selects 0.0, and non-zero for "fxaa_hq", which selects
        // 1.0. The first uniform is what this test uses to tell the two presets apart.
        EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].values[0], std::strcmp(name, "fxaa") ? 1.0f : 0.0f);
        pfx_chain_free(&c);
    }
    EXPECT_EQ(pfx_chain_builtin("sepia", &c, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown preset 'sepia'");
    for (const char* s : {"fxaa", "bloom_bright", "blur", "bloom_composite"}) EXPECT_NE(pfx_builtin_shader(s), nullptr);
    EXPECT_EQ(pfx_builtin_shader("nope"), nullptr);
}

TEST_F(PfxChain, FileLoaderReadsShadersBesideTheChain) {
    // The shader file has to exist before the chain is loaded, since loading reads the shader text
    // straight away.
    write("glow.glsl", "void main() { o = vec4(1.0); }\n");
    const fs::path chain_path =
        write("a.pfx", "pfx 1\npass a\n  shader glow.glsl\npass b\n  shader builtin:blur\n  input u_tex a\n");
    Chain c;
    char err[256] = {};
    ASSERT_EQ(pfx_chain_load_file(chain_path.c_str(), &c, err, sizeof err), 1) << err;
    EXPECT_STREQ(c.passes[0].shader, "void main() { o = vec4(1.0); }\n");
    // The chain is named after its path, cut to 31 characters. Under /tmp with a six-digit process
    // number the path has 32 characters and loses its last one; substr leaves shorter paths whole.
    EXPECT_EQ(std::string(c.name), chain_path.string().substr(0, 31));
    pfx_chain_free(&c);

    // An absolute shader path is read as given; a missing one names the path it tried.
    const std::string abs = (dir / "glow.glsl").string();
    write("b.pfx", "pfx 1\npass a\n  shader " + abs + "\n");
    ASSERT_EQ(pfx_chain_load_file((dir / "b.pfx").c_str(), &c, err, sizeof err), 1) << err;
    pfx_chain_free(&c);
    write("c.pfx", "pfx 1\npass a\n  shader missing.glsl\n");
    EXPECT_EQ(pfx_chain_load_file((dir / "c.pfx").c_str(), &c, err, sizeof err), 0);
    // The loader supplies the "cannot open" text and the parser puts the line number in front. The
    // direct loader call below gets the same text without a line.
    EXPECT_EQ(std::string(err), "line 3: cannot open '" + (dir / "missing.glsl").string() + "'");

    // A Windows path: the folder ends at the last backslash.
    char* text = pfx_file_loader("glow.glsl", const_cast<char*>("C:\\fx"), err, sizeof err);
    EXPECT_EQ(text, nullptr);
    EXPECT_STREQ(err, "cannot open 'C:\\fx/glow.glsl'");
}

TEST_F(PfxChain, ReaderRefusesFoldersMissingAndOversizedFiles) {
    char err[512];
    Chain c;
    // A folder gives the same message as a missing file, and no line number, because no line of a
    // chain has been read yet.
    EXPECT_EQ(pfx_chain_load_file(dir.c_str(), &c, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "cannot open '" + dir.string() + "'");
    EXPECT_EQ(pfx_chain_load_file((dir / "none.pfx").c_str(), &c, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "cannot open '" + (dir / "none.pfx").string() + "'");

    // Exactly 1 MiB is read (and parsed: the padding is comment lines); one byte more is refused.
    std::string body = "pfx 1\npass a\n  shader builtin:blur\n  input u_tex source\n";
    // The padding makes up the exact difference, so body plus pad is the largest size the reader
    // accepts.
    std::string pad(size_t(kPfxMaxFileBytes) - body.size(), '#');
    // A newline at every hundredth position splits the padding into comment lines of 99 '#'
    // characters. The bound leaves the last byte alone, so the file ends inside a comment.
    for (size_t i = 0; i + 1 < pad.size(); i += 100) pad[i] = '\n';
    const fs::path big = write("big.pfx", body + pad);
    // Confirms the size on disk first; otherwise the test could pass without touching the limit.
    ASSERT_EQ(fs::file_size(big), uintmax_t(kPfxMaxFileBytes));
    EXPECT_EQ(pfx_chain_load_file(big.c_str(), &c, err, sizeof err), 1) << err;
    pfx_chain_free(&c);
    // The extra '#' merely lengthens the last comment, so size is the one thing that can make this
    // file fail.
    const fs::path bigger = write("bigger.pfx", body + pad + "#");
    EXPECT_EQ(pfx_chain_load_file(bigger.c_str(), &c, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "'" + bigger.string() + "' too large");
}

// A chain reads shaders from its own folder only, and a pass on a built-in body binds what that body
// reads: a chain that breaks either rule is refused when it is read, naming what is wrong.
using PfxPathConfined = PfxChain;

TEST_F(PfxPathConfined, ShadersStayInTheChainsFolderAndBuiltinsGetTheirInputs) {
    // `pack` is the chain's folder here, and the test folder above it counts as outside.
    fs::create_directories(dir / "pack/sub");
    // This file really exists, so a refusal that names it comes from where it lies and not from a
    // failed open.
    write("outside.glsl", "void main() { o = vec4(0.0); }\n");
    write("pack/sub/inner.glsl", "void main() { o = vec4(1.0); }\n");
    // Both links sit inside `pack` but lead out of it, one as a file and one as a folder. Neither
    // path contains "..", so a check on the text alone would let them through; links have to be
    // resolved first.
    fs::create_symlink(dir / "outside.glsl", dir / "pack/out.glsl");
    fs::create_symlink(dir, dir / "pack/up");
    struct Case {
        std::string shader, error;  // "" when the chain loads
    };
    // What counts is where the path ends up: ".." is fine if it comes back inside, and so is an
    // absolute path into the folder. The message quotes the shader as the chain wrote it, not the
    // resolved path.
    const Case cases[] = {
        {"sub/inner.glsl", ""},
        {"sub/../sub/inner.glsl", ""},
        {(dir / "pack/sub/inner.glsl").string(), ""},
        {"../outside.glsl", "line 3: shader '../outside.glsl' is outside the chain's folder"},
        {"../../../../../../../etc/passwd", "line 3: shader '../../../../../../../etc/passwd' is outside the chain's folder"},
        {"/etc/passwd", "line 3: shader '/etc/passwd' is outside the chain's folder"},
        {"out.glsl", "line 3: shader 'out.glsl' is outside the chain's folder"},
        {"up/outside.glsl", "line 3: shader 'up/outside.glsl' is outside the chain's folder"},
    };
    for (const Case& c : cases) {
        const fs::path chain = write("pack/c.pfx", "pfx 1\npass a\n  shader " + c.shader + "\n");
        Chain ch;
        char err[256] = "";
        const int ok = pfx_chain_load_file(chain.c_str(), &ch, err, sizeof err);
        EXPECT_EQ(ok, c.error.empty() ? 1 : 0) << c.shader << ": " << err;
        // The buffer is compared only for refused chains; what a successful load leaves in it is
        // not tested.
        if (!c.error.empty()) {
            EXPECT_EQ(std::string(err), c.error);
        }
        pfx_chain_free(&ch);
    }

    // Here the `shader` field holds everything after the `pfx 1` line. Inputs may follow the
    // shader line, so a missing one is known only when the pass is complete, and the error names
    // the pass, not a line. In the third case pass a is in order, so the message is about b. A
    // later shader line that replaces a built-in also lifts that built-in's requirement.
    const Case builtins[] = {
        {"pass a\n  shader builtin:blur\n", "pass 'a': builtin:blur needs an input named 'u_tex'"},
        {"pass a\n  shader builtin:bloom_bright\n  input u_tex source\n",
         "pass 'a': builtin:bloom_bright needs an input named 'u_mask'"},
        {"pass a\n  shader builtin:blur\n  input u_tex source\npass b\n  shader builtin:bloom_composite\n"
         "  input u_mask mask\n",
         "pass 'b': builtin:bloom_composite needs an input named 'u_bloom'"},
        {"pass a\n  shader builtin:blur\n  shader sub/inner.glsl\n", ""},  // the file's body replaced it
        {"pass a\n  shader builtin:fxaa\n  input u_tex source\n", ""},
    };
    for (const Case& c : builtins) {
        Chain ch;
        char err[256] = "";
        // The chain is written into `pack` so that `sub/inner.glsl` resolves beside it.
        const fs::path chain = write("pack/b.pfx", "pfx 1\n" + c.shader);
        const int ok = pfx_chain_load_file(chain.c_str(), &ch, err, sizeof err);
        EXPECT_EQ(ok, c.error.empty() ? 1 : 0) << c.shader << ": " << err;
        if (!c.error.empty()) {
            EXPECT_EQ(std::string(err), c.error);
        }
        pfx_chain_free(&ch);
    }
}

using NonRegularFiles = PfxChain;

// A chain or shader that is a pipe is refused at once, as a folder is: opening it would wait for a
// writer for ever, on the renderer's thread.
TEST_F(NonRegularFiles, AChainOrShaderThatIsAPipeIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir / "pipe.pfx").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.glsl").c_str(), 0600), 0);
    write("uses.pfx", "pfx 1\npass a\n  shader pipe.glsl\n");
    struct Case {
        fs::path chain;
        std::string error;
    };
    const Case cases[] = {
        {dir / "pipe.pfx", "cannot open '" + (dir / "pipe.pfx").string() + "'"},
        {dir / "uses.pfx", "line 3: cannot open '" + (dir / "pipe.glsl").string() + "'"},
        {dir, "cannot open '" + dir.string() + "'"},
    };
    for (const Case& c : cases) {
        // The child has its own copy of memory, so its message comes back through a file, which
        // each case overwrites.
        const fs::path err = dir / "err.txt";
        // The load runs in a forked child because a load that blocked would otherwise hang the
        // whole test run. With the limit, it ends as exit code -1.
        const int code = exit_code_of_forked(
            [&] {
                Chain ch;
                char text[512] = "";
                const int ok = pfx_chain_load_file(c.chain.c_str(), &ch, text, sizeof text);
                // The temporary stream closes at the end of this statement. That matters because
                // _Exit does not flush open streams.
                std::ofstream(err) << text;
                // The load result becomes the exit code, 0 for a refusal. _Exit skips destructors
                // and exit handlers, so the child does not run the test program's own shutdown.
                std::_Exit(ok);
            },
            5000);
        EXPECT_EQ(code, 0) << c.chain << " (-1: it was waited for)";
        EXPECT_EQ(read_text(err), c.error);
    }
}

}  // namespace
