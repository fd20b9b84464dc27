// debug_server_guest.cpp — the debug server's run control, guest memory and register commands, and
// the attachment of the guest CPU (see debug_server.h).
//
// Reads and writes go through the memory bus exactly as guest code would (mirrors, ROM, scratchpad
// and I/O registers with their side effects), so writes are seen by write tracking and the lockstep
// recorder like guest stores. The run-control names stay in the table only to tell a client what to
// use instead: the emulation thread is never held by the server.
#include <cstdlib>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_bulk_write.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_requests.h"

namespace {

// Holds 0 or 1, because debug_cmd_turbo stores the result of a comparison. That lets the turbo
// replies print it directly as "enabled".
int s_turbo_enabled = 0;

constexpr uint32_t kUnmappedFrom = 0xC0000000u;  // KSEG2 and above: reads 0, writes are ignored

// The range test comes first, so an address from 0xC0000000 up never reaches the bus and costs no
// side effect; the client simply sees zero.
uint8_t bus_byte(uint32_t a) { return a >= kUnmappedFrom ? 0 : psx_read_byte(a); }
// Only the start address is tested: a word at 0xBFFFFFFC is still read from the bus, and the next
// one, at 0xC0000000, gives 0.
uint32_t bus_word(uint32_t a) { return a >= kUnmappedFrom ? 0 : psx_read_word(a); }

// The hexadecimal argument `key` (read into 32 bytes); false when absent or without digits.
bool hex_arg(const char* line, const char* key, uint32_t* out) {
    char text[32];
    // The order matters: text is filled only when the key is found, so the parser must not run on
    // it otherwise. Both failures look the same to the caller, which reports the argument as
    // missing.
    return json_get_str(line, key, text) && debug_parse_hex_u32(text, out);
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

extern "C" {

// There is no paused state to wait for, since the pause command below only answers with an error.
// Callers return at once.
void debug_server_wait_if_paused(void) {}
int debug_server_turbo_enabled(void) { return s_turbo_enabled ? 1 : 0; }

}  // extern "C"

void debug_cmd_pause(int id, const char*) {
    debug_server_send_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, "
                                "etc.) instead of synthesizing a snapshot");
}
void debug_cmd_continue(int id, const char*) {
    debug_server_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}
void debug_cmd_step(int id, const char*) {
    debug_server_send_error(id, "step is removed; query a ring buffer over the window of interest instead of "
                                "advancing N frames synchronously");
}
void debug_cmd_run_to_frame(int id, const char*) {
    debug_server_send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame "
                                "ring buffer instead");
}

// Sends len bytes from addr as one run of hex digits, two per byte in address order. Every byte is
// a separate bus read, so a range over I/O registers triggers their side effects byte by byte.
void debug_cmd_read_ram(int id, const char* line) {
    uint32_t addr = 0;
    if (!hex_arg(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    // A missing len reads one byte, and zero or negative values are raised to one.
    int len = json_get_int(line, "len", 1);
    if (len < 1) len = 1;
    // The cap limits the size of the reply, not the address: a range may still start anywhere and
    // run past the end of RAM, with each byte resolved by the bus. The cast is sound because len
    // is at least 1 here.
    if (uint32_t(len) > g_psx_ram_size) len = int(g_psx_ram_size);
    static const char kPrefix[] = "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"";
    // The 96 bytes cover the prefix with its widest numbers plus the closing quote, brace and
    // terminator; the digits take the rest. A len of 16 gives 96 + 32 = 128. If the prefix grows,
    // this allowance must grow too, because the digit loop writes without a bounds check.
    const size_t cap = 96 + size_t(len) * 2;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (!buf) return debug_server_send_error(id, "alloc failed");
    size_t p = size_t(std::snprintf(buf, cap, kPrefix, id, addr, len));
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < len; ++i) {
        // The addition is unsigned, so a range that passes 0xFFFFFFFF continues at address 0
        // instead of overflowing.
        const uint8_t b = bus_byte(addr + uint32_t(i));
        buf[p++] = kHex[b >> 4];
        buf[p++] = kHex[b & 15];
    }
    // Three bytes are copied so that the string's terminator goes along with the quote and brace;
    // the digit loop leaves the buffer unterminated.
    std::memcpy(buf + p, "\"}", 3);
    debug_server_send_line(buf);
    std::free(buf);
}

// Reads whole words with word accesses, which an I/O register may answer differently from four
// byte reads. The count is held to 1..256 so that the words fit the local array.
void debug_cmd_mem_words(int id, const char* line) {
    uint32_t addr = 0;
    if (!hex_arg(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int count = json_get_int(line, "count", 16);
    if (count < 1) count = 1;
    if (count > 256) count = 256;
    uint32_t words[256];
    for (int i = 0; i < count; ++i) words[i] = bus_word(addr + 4u * uint32_t(i));
    // An element needs at most 13 characters: two quotes, 0x, eight digits and a comma. For the
    // default count of 16 the buffer is 96 + 208 + 32 = 336 bytes.
    const size_t cap = 96 + size_t(count) * 13 + 32;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (!buf) return debug_server_send_error(id, "oom");
    size_t p = size_t(std::snprintf(buf, cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":", id, addr));
    append_word_array(buf, cap, &p, words, size_t(count));
    std::snprintf(buf + p, cap - p, "}");
    debug_server_send_line(buf);
    std::free(buf);
}

// Stores one byte: only the low eight bits of val are used, so 0x1234 writes 0x34.
void debug_cmd_write_ram(int id, const char* line) {
    uint32_t addr = 0, val = 0;
    if (!hex_arg(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    if (!hex_arg(line, "val", &val)) return debug_server_send_error(id, "missing val");
    // A write from 0xC0000000 up is dropped without an error, and the client still gets ok,
    // matching the reads that give 0 there.
    if (addr < kUnmappedFrom) psx_host_write_byte(addr, uint8_t(val));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_write_bulk(int id, const char* line) {
    // debug_bulk_write parses the line itself and returns the error text, or null on success.
    if (const char* err = debug_bulk_write(line)) return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Reports the attached CPU's registers together with the frame number and the interrupt registers,
// which live outside CPUState. Before a CPU is attached the pointer is null and the command is
// refused.
void debug_cmd_get_registers(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) return debug_server_send_error(id, "no cpu");
    char buf[1024];
    size_t p = size_t(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":", id,
                                    (unsigned long long)s_frame_count));
    append_word_array(buf, sizeof buf, &p, cpu->gpr, 32);
    // In coprocessor 0, registers 12, 13 and 14 are the status, cause and exception return
    // address. The value sent as pc is next_pc.
    std::snprintf(buf + p, sizeof buf - p,
                  ",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                  "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14], i_stat, i_mask,
                  cpu->next_pc);
    debug_server_send_line(buf);
}

// Checks slot and op first, then hands the work over as a request. An ok reply therefore means the
// request was accepted, not that the state has already been written or loaded.
void debug_cmd_savestate(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    // The default of -1 makes an absent slot and a negative one the same error; a slot that is too
    // high gets its own message with the permitted range.
    if (slot < 0) return debug_server_send_error(id, "missing slot");
    if (slot >= kPsxSaveStateSlots)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", id, slot,
                                     kPsxSaveStateSlots - 1);
    char op[16];
    if (!json_get_str(line, "op", op)) return debug_server_send_error(id, "missing op");
    const bool save = std::strcmp(op, "save") == 0;
    // From here on op is exactly "save" or "load", which is why the final reply can print it
    // without JSON escaping.
    if (!save && std::strcmp(op, "load") != 0) return debug_server_send_error(id, "op must be save|load");
    int accepted = 0;
    if (psx_netplay_active()) {
        // A guest is turned away before anything is requested, so it cannot change its own state
        // apart from the other peers.
        if (!psx_netplay_is_host()) return debug_server_send_error(id, "savestate refused (netplay guest; host-only)");
        // Every peer saves or loads the same state through the match's barrier.
        accepted = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        accepted = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    if (!accepted)
        return debug_server_send_error(id, "savestate request refused (LLE run cannot load states; check slot / "
                                           "configuration / netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

// savestate_status_json supplies the members that follow "ok", without enclosing braces, and they
// are placed straight into the reply.
void debug_cmd_savestate_status(int id, const char*) {
    char inner[256];
    if (savestate_status_json(inner, sizeof inner) <= 0) inner[0] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, inner);
}

void debug_cmd_snapshot_status(int id, const char*) {
    // The pc is fetched once and used for both the reply and the safety test, so "safe" refers to
    // the very pc that is reported.
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,"
                          "\"pc\":\"0x%08X\",\"safe\":%s}",
                          id, flag(psx_mod_function_entry_active() != 0), unsigned(psx_snapshot_host_call_depth()),
                          int(psx_irq_resume_context_snapshot_site()), pc,
                          flag(psx_irq_resume_context_snapshot_safe_at(pc) != 0));
}

// Accepts "enabled" or, when that is absent, "on"; any nonzero number counts as on. For example
// "on":0 alone gives v = 0 and switches turbo off, while "enabled":-1 switches it on.
void debug_cmd_turbo(int id, const char* line) {
    // The marker for a missing key lies far from ordinary input, so 0 and -1 can still be told
    // apart from an absent argument.
    constexpr int kAbsent = INT32_MIN + 1;
    int v = json_get_int(line, "enabled", kAbsent);
    if (v == kAbsent) v = json_get_int(line, "on", kAbsent);
    if (v == kAbsent) return debug_server_send_error(id, "missing enabled");
    s_turbo_enabled = v != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void debug_cmd_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

// Only queries the rewind module and changes nothing; each condition is turned into a JSON true or
// false.
void debug_cmd_rewind_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u,"
                          "\"hd_residency_bytes\":%u}\n",
                          id, flag(psx_rewind_enabled() != 0), flag(psx_rewind_is_open() != 0),
                          flag(psx_rewind_title_blocked() != 0), unsigned(psx_rewind_snap_count()),
                          unsigned(psx_rewind_hd_residency_bytes()));
}
