/*
 * Gives a test a project folder, a scripted generator and a cleared environment, and takes them
 * away again afterwards. SetUp enters the test's working folder, links kTestConfig and drops the
 * host's state. A test then builds a root with make_project, tells the generator what to do
 * through fake_gen.json, runs the host and reads the recorded arguments back from
 * fake_gen_args.json. Host calls that end or replace the process go through in_child, which turns
 * them into an exit code.
 */
#include "tests/codegen_host/codegen_host_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/switches.h"

// A project file of its own name: the test programs lie in a checkout, which is the real game's
// project (its game.toml) and which an upward search from them would find.
const CodegenHostConfig kTestConfig = {
    "Testgame", "WHIRLKART_PROJECT_ROOT", "WHIRLKART_BUILD_DIR", "WHIRLKART_FORCE_SETUP", nullptr, "testgame.toml",
    "testgame.toml", "generated/GAME_dispatch.c", nullptr, "prod", "prod", nullptr, nullptr, nullptr,
};

// The scripted generator: prints what fake_gen.json says, records its arguments, writes the
// outputs it is told to, and exits with the given code.
static const char kFakeGenerator[] = R"PY(import json, os, sys
cfg = json.load(open("fake_gen.json"))
json.dump(sys.argv, open("fake_gen_args.json", "w"))
for line in cfg["lines"]:
    sys.stdout.write(line + "\n")
if cfg["tail"]:
    sys.stdout.write(cfg["tail"])
sys.stdout.flush()
if cfg["exit"] == 0:
    if cfg["dispatch"]:
        os.makedirs("generated", exist_ok=True)
        open("generated/GAME_dispatch.c", "w").write("/* game */\n")
    if cfg["backends"]:
        os.makedirs("vessik/generated", exist_ok=True)
        open("vessik/generated/VesBIOS_full.c", "w").write("/* bios */\n")
        open("vessik/generated/VesBIOS_dispatch.c", "w").write("int VesBIOS_psx_bios_backend;\n")
sys.exit(cfg["exit"])
)PY";

static const char* const kHostVars[] = {"WHIRLKART_PROJECT_ROOT", "WHIRLKART_BUILD_DIR", "WHIRLKART_FORCE_SETUP",
                                        "VESSIK_NO_FORWARD", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "DISPLAY",
                                        "CGH_NO_PRODUCT"};

void CodegenHostEnv::SetUp() {
    ToolchainEnv::SetUp();
    for (const char* v : kHostVars) {
        // The value is copied into a std::string before set_switch changes the environment, as the
        // pointer from getenv may not outlive that change. An empty variable gives a non-null
        // pointer, so it is saved as well.
        if (const char* now = std::getenv(v)) saved_host_.push_back({v, now});
        set_switch(v, nullptr);
    }
    set_env("MORVAST_PYTHON", "/usr/bin/python3");
    fs::create_directories(work());
    cwd_ = std::make_unique<WorkingFolder>(work());
    codegen_host_link(&kTestConfig);
    codegen_host_reset();
    codegen_host_forget_choices();
}

void CodegenHostEnv::TearDown() {
    cwd_.reset();
    codegen_host_reset();
    codegen_host_forget_choices();
    // A variable that was unset before the test has no entry in saved_host_; clearing the whole
    // list first keeps a test's value from staying behind.
    for (const char* v : kHostVars) set_switch(v, nullptr);
    for (const auto& [name, value] : saved_host_) set_switch(name.c_str(), value.c_str());
    ToolchainEnv::TearDown();
}

fs::path CodegenHostEnv::make_project(const fs::path& root, const std::string& toml) const {
    fs::create_directories(root / "vessik");
    std::ofstream(root / "testgame.toml") << "[game]\nname = \"Testgame\"\nid = \"SLUS_000.01\"\n" << toml;
    std::ofstream(root / "vessik/vessik_cli.py") << kFakeGenerator;
    return root;
}

// Escapes quotes and backslashes, so say "hi" becomes "say \"hi\"". Control characters pass
// through raw, and Python's json.load refuses those inside a string, so the scripted lines must
// hold none.
static std::string json_text(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

void CodegenHostEnv::script_generator(const fs::path& root, const FakeGenerator& g) const {
    std::string lines = "[";
    for (size_t i = 0; i < g.lines.size(); ++i) lines += (i ? "," : "") + json_text(g.lines[i]);
    lines += "]";
    std::ofstream(root / "fake_gen.json") << "{\"lines\": " << lines << ", \"tail\": " << json_text(g.last_without_newline)
                                          << ", \"exit\": " << g.exit_code
                                          << ", \"dispatch\": " << (g.write_dispatch ? "true" : "false")
                                          << ", \"backends\": " << (g.write_backends ? "true" : "false") << "}";
}

std::vector<std::string> CodegenHostEnv::generator_args(const fs::path& root) const {
    // The arguments as JSON strings without escapes inside (the tests' paths have none).
    std::vector<std::string> out;
    const std::string text = read_file(root / "fake_gen_args.json");
    // Quotes come in pairs, so each round takes one string: in ["x"] at is 1 and end is 3, which
    // gives substr(2, 1), that is x.
    for (size_t at = text.find('"'); at != std::string::npos;) {
        const size_t end = text.find('"', at + 1);
        out.push_back(text.substr(at + 1, end - at - 1));
        at = text.find('"', end + 1);
    }
    return out;
}

void CodegenHostEnv::write_sources(const fs::path& root, bool dispatch, bool backends) const {
    if (dispatch) {
        fs::create_directories(root / "generated");
        std::ofstream(root / "generated/GAME_dispatch.c") << "/* game */\n";
    }
    if (backends) {
        fs::create_directories(root / "vessik/generated");
        std::ofstream(root / "vessik/generated/VesBIOS_full.c") << "/* bios */\n";
        std::ofstream(root / "vessik/generated/VesBIOS_dispatch.c") << "int VesBIOS_psx_bios_backend;\n";
    }
}

void CodegenHostEnv::provide_pack() {
    make_pack(tmp / "pack", "1.0.14");
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "pack").string());
}

int CodegenHostEnv::run_script(const fs::path& script) const {
    // The child ends at once and waitpid reaps it, so its id names a process that has ended.
    const pid_t gone = fork();
    if (gone == 0) std::_Exit(0);
    waitpid(gone, nullptr, 0);
    std::string text = read_file(script);
    const std::string pid_line = "PARENT_PID='" + std::to_string(getpid()) + "'";
    const size_t at = text.find(pid_line);
    // ASSERT_NE cannot stand in a function that returns int, so the if below guards the replace,
    // which would throw for npos.
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, pid_line.size(), "PARENT_PID='" + std::to_string(gone) + "'");
    std::ofstream(script) << text;
    const int status = std::system(("/bin/sh " + shell_quoted(script.string()) + " </dev/null >" +
                                    shell_quoted((tmp / "script.log").string()) + " 2>&1")
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CodegenHostEnv::in_child(const std::function<void()>& body) {
    // fork copies unflushed stdio buffers; a body that reopens stdout or stderr would flush that
    // copy and print the text a second time.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        std::_Exit(99);  // the entry point returned
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 128 plus its number, so signal 9 reads as 137 and cannot
    // pass for a normal 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}
