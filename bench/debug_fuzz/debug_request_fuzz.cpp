// libFuzzer target: any bytes as a debug server request line. The argument readers run over it
// with the keys the commands ask for (integers, strings into small and large buffers, hex words),
// the escaper and the word-array writer over what they read, and the request is run through the
// command table when it names a command that only reads or changes guest memory and input (the
// rest write files, wait on the machine or end the process), memory commands only in main RAM.
// Any crash, hang or sanitizer report is a fault; a reply must be text lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/debug/debug_server_control.h"

namespace {

// Commands that need no running machine and leave nothing outside the process.
constexpr const char* kSafe[] = {"ping", "read_ram", "dump_ram", "mem_words", "write_ram", "write_bulk",
                                 "get_registers", "savestate_status", "snapshot_status", "turbo", "turbo_state",
                                 "rewind_status", "set_input", "press", "clear_input", "pad_status",
                                 "input_route_append", "input_route_start", "input_route_stop",
                                 "input_route_clear", "input_route_status", "no_such_command"};

bool safe(const char* name) {
    for (const char* s : kSafe)
        if (std::strcmp(s, name) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8191) return 0;  // the server refuses longer lines before any of this runs
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* line = text.c_str();

    for (const char* key : {"id", "slot", "len", "count", "frames", "enabled", "x", "y"}) json_get_int(line, key, -7);
    char name[64], tiny[2], big[600];
    for (const char* key : {"cmd", "addr", "val", "hex", "path", "buttons", "op"}) {
        if (json_get_str(line, key, tiny)) {
            if (std::strlen(tiny) >= sizeof tiny) std::abort();
        }
        if (json_get_str(line, key, big)) {
            uint32_t v = 0;
            debug_parse_hex_u32(big, &v);
            char escaped[64];
            json_escape_string(escaped, sizeof escaped, big);
            if (std::strlen(escaped) >= sizeof escaped) std::abort();
        }
    }
    uint32_t words[8] = {};
    for (uint32_t i = 0; i < 8 && i < size / 4; ++i) std::memcpy(&words[i], data + 4 * i, 4);
    for (size_t capacity : {size_t(0), size_t(17), size_t(18), size_t(40), size_t(200)}) {
        char out[200];
        size_t pos = size % 8;
        append_word_array(out, capacity, &pos, words, 8);
        if (capacity >= 18 && (pos >= capacity || out[pos] != '\0')) std::abort();
    }

    // The name as the server takes it: "cmd", or else the line itself.
    if (!json_get_str(line, "cmd", name)) {
        std::strncpy(name, line, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        for (size_t n = std::strlen(name); n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t' || name[n - 1] == '\r');)
            name[--n] = '\0';
    }
    if (!*line || !safe(name)) return 0;
    // Memory commands stay in main RAM: the I/O ports reach devices this target does not start.
    if (std::strstr(name, "ram") || std::strcmp(name, "mem_words") == 0) {
        char addr[32];
        uint32_t a = 0;
        const bool hex = json_get_str(line, "addr", addr) && debug_parse_hex_u32(addr, &a);
        if (hex && (a & 0x1FFFFFFF) >= 0x200000) return 0;
    }
    char* reply = nullptr;
    size_t length = 0;
    if (!debug_server_execute_request(line, 1u << 20, &reply, &length)) return 0;
    if (length && (reply[length - 1] != '\n' || std::memchr(reply, '\0', length))) std::abort();
    std::free(reply);
    return 0;
}
