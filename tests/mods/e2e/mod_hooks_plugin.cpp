// The test plugin "test.mod-hooks" of the mod hooks check, built into a copy of the program: its
// entry hook finishes the first call of `twice` with 100, its override makes `replaced` answer 77
// and its instruction hook adds one to `marker` right before the program reads it. The guest
// addresses come from the environment (the test reads them from the program's symbols), so the
// plugin registers nothing when they are missing. Each callback prints one line, in the order the
// test expects.
#include <cstdio>
#include <cstdlib>

#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime_hooks.h"

namespace {

uint32_t env_address(const char* name) {
    const char* v = std::getenv(name);
    return v ? uint32_t(std::strtoul(v, nullptr, 16)) : 0;
}

uint32_t s_marker;
int s_twice_calls;

void on_activation() { std::printf("test plugin: activation\n"); }

void on_twice(CPUState* cpu, uint32_t) {
    if (s_twice_calls++ == 0) {
        cpu->gpr[2] = 100;
        std::printf("test plugin: entry finished %d\n", psx_mod_finish_function(cpu));
        return;
    }
    std::printf("test plugin: entry passed\n");
}

int on_replaced(CPUState* cpu) {
    cpu->gpr[2] = 77;
    std::printf("test plugin: override\n");
    return 1;
}

void on_marker_read(CPUState* cpu, uint32_t pc) {
    cpu->write_word(s_marker, cpu->read_word(s_marker) + 1);
    std::printf("test plugin: instruction at %08x\n", unsigned(pc));
}

const bool registered = [] {
    const uint32_t twice = env_address("MOD_HOOKS_TWICE"), replaced = env_address("MOD_HOOKS_REPLACED");
    const uint32_t read_at = env_address("MOD_HOOKS_READ_PC"), word = env_address("MOD_HOOKS_READ_WORD");
    s_marker = env_address("MOD_HOOKS_MARKER");
    psx_mod_register_activation_plugin("test.mod-hooks", on_activation);
    if (twice) psx_mod_register_function_entry_plugin("test.mod-hooks", twice, on_twice);
    if (replaced) psx_mod_register_function_override("test.mod-hooks:replaced", replaced, on_replaced, nullptr, 0, 0);
    if (read_at && s_marker) psx_mod_register_instruction_plugin("test.mod-hooks", read_at, word, on_marker_read);
    return true;
}();

} // namespace
