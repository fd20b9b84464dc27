// codegen_host_fixture.h — temp projects, a scripted code generator and an isolated environment
// for the tests of the setup side of the code-generation host.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/native/vessik_codegen_host.h"
#include "tests/support/test_files.h"
#include "tests/toolchain/toolchain_fixture.h"

// The record the tests link: its own environment names, so the player's variables never count.
extern const CodegenHostConfig kTestConfig;

// What the scripted generator does on its next run (written as fake_gen.json into the project).
struct FakeGenerator {
    FakeGenerator(std::vector<std::string> l = {}, std::string tail = "", int code = 0)
        : lines(std::move(l)), last_without_newline(std::move(tail)), exit_code(code) {}
    std::vector<std::string> lines;  // printed one per line
    std::string last_without_newline;
    int exit_code = 0;
    bool write_dispatch = true;
    bool write_backends = true;
};

// Each test: HOME, XDG and TMPDIR of its own (the toolchain fixture), the host's state forgotten,
// the host's variables cleared, Python chosen through MORVAST_PYTHON and a working folder of its own.
class CodegenHostEnv : public ToolchainEnv {
protected:
    void SetUp() override;
    void TearDown() override;
    fs::path work() const { return tmp / "work"; }
    // A project root: testgame.toml (with `toml` appended) and the scripted generator.
    fs::path make_project(const fs::path& root, const std::string& toml = "") const;
    void script_generator(const fs::path& root, const FakeGenerator& g) const;
    // The generator's argument vector of its last run.
    std::vector<std::string> generator_args(const fs::path& root) const;
    // The generated outputs that the host tests for.
    void write_sources(const fs::path& root, bool dispatch, bool backends) const;
    // A good toolchain pack, selected through MORVAST_TOOLCHAIN_DIR.
    void provide_pack();
    // Runs the deferred rebuild script as if this process had already ended (its wait names the id
    // of a finished child instead): its exit code; its output in script.log of the test folder.
    int run_script(const fs::path& script) const;

public:
    // Runs `body` in a forked child (for the entry points that end the process): its exit code.
    static int in_child(const std::function<void()>& body);

private:
    std::unique_ptr<WorkingFolder> cwd_;
    std::vector<std::pair<std::string, std::string>> saved_host_;
};

// A progress callback that keeps every call.
struct ProgressLog {
    struct Call {
        float fraction;
        std::string text;
        bool null_text;
    };
    std::vector<Call> calls;
    static void fn(void* user, float fraction, const char* text) {
        static_cast<ProgressLog*>(user)->calls.push_back({fraction, text ? text : "", text == nullptr});
    }
    bool has(const std::string& text) const {
        for (const Call& c : calls)
            if (c.text == text) return true;
        return false;
    }
};

std::string first_line(const fs::path& p);
