// fault.h — what the crash trace and the samplers need of the host's fault and thread machinery.
//
// Fault handlers: one callback for the fatal processor faults and aborts (run on an alternate stack
// so that a stack overflow still reports), one for the interrupt requests (Ctrl+C, termination).
// Thread captures: another thread briefly stops a target thread (the main thread) to read its
// instruction pointer or its return-address chain; nothing is formatted while it is stopped.
// Image facts: the executable's load base, its ".text" section and the module holding an address.
// Everything here allocates nothing and is callable from a fault handler unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

// Access kinds of a fault record.
enum PlatformFaultAccess { kPlatformFaultRead = 0, kPlatformFaultWrite = 1, kPlatformFaultExecute = 2, kPlatformFaultNone = -1 };

struct PlatformFaultRecord {
    int signal;           // the host's signal number
    uint32_t code;        // the exception code in the Windows numbering (0xC0000005 access violation, ...)
    int access;           // PlatformFaultAccess for an access violation, else kPlatformFaultNone
    uintptr_t fault_addr; // the address that faulted (access violations), else 0
    uintptr_t pc, sp;     // where the thread was
    uintptr_t regs[5];    // rax, rcx, rdx, r8, r9
    uintptr_t stack_base, stack_limit;  // the faulting thread's stack: base (highest) and limit (lowest)
    uint64_t thread_id;
};

// Installs `on_fault` for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on an alternate stack of the
// calling thread, whose stack bounds are recorded now) and `on_interrupt` for SIGINT and SIGTERM.
// When `on_fault` returns, the signal's default action ends the process. Once per process.
void platform_fault_install(void (*on_fault)(const PlatformFaultRecord*), void (*on_interrupt)(int signal));
// Gives a thread that faults later its own alternate stack (threads made after install). As the
// thread ends, the stack is freed and the alternate stack the thread had before is put back.
void platform_fault_prepare_thread(void);
// Ends the process at once with `code`, running no exit handlers.
[[noreturn]] void platform_exit_now(int code);
// Sleeps `ms` milliseconds (usable in a handler).
void platform_fault_sleep_ms(uint32_t ms);
// The calling thread's stack: base (highest address) and limit (lowest); false when unknown.
bool platform_thread_stack_bounds(uintptr_t* base, uintptr_t* limit);

// Writes `data` to `name` (replaced), with open/write/close; false on any failure, and at once when
// the name holds something other than a regular file (a pipe, a device, a folder). With `durable`,
// the data is written to `name` + ".tmp", synced and renamed over `name`.
bool platform_fault_write_file(const char* name, const char* data, size_t length, bool durable);
// The same in steps: the file at `name` created or emptied for writing (-1 on failure), all bytes
// written (false on failure), closed (false when the close reported an error), removed.
int platform_fault_open_write(const char* name);
bool platform_fault_write_fd(int fd, const void* data, size_t length);
bool platform_fault_close_fd(int fd);
void platform_fault_remove(const char* name);
// Moves `from` over `to` in one step (false on failure; `from` is then left where it was).
bool platform_fault_rename(const char* from, const char* to);

// ---- Thread captures ----
// Records the calling thread as the capture target (once; later calls change nothing).
void platform_capture_set_target(void);
bool platform_capture_target_is_caller(void);
bool platform_capture_has_target(void);
// The processor time the target thread has run so far, in nanoseconds; false (0) when there is no
// target or the host cannot say.
bool platform_capture_target_cpu_ns(uint64_t* ns);
// Stops the target and reads its instruction pointer; false when the target could not be reached
// within a few milliseconds.
bool platform_capture_pc(uintptr_t* pc);
// Stops the target and reads up to `max` return addresses (frame pointers, starting with its
// instruction pointer); the count read, 0 on failure.
int platform_capture_stack(uintptr_t* frames, int max);

// ---- Process counters (for the profilers) ----
// Page faults of the process so far (getrusage) and bytes it has read (/proc/self/io, read only once
// a second; the last value in between). False when the host cannot say; the values are then 0.
bool platform_process_page_faults(uint64_t* faults);
bool platform_process_read_bytes(uint64_t* bytes);

// ---- Image facts ----
// The executable's load base (0 before the first call learns it; call once outside a handler).
uintptr_t platform_image_base(void);
// The executable's ".text" section relative to its base; false when it has none.
bool platform_image_text(uintptr_t* lo_rva, uintptr_t* hi_rva);
// The path and base of the mapping that holds `address` (from the process's memory map); false when
// no mapping holds it. `path` may come back empty for an anonymous mapping.
bool platform_module_of_address(uintptr_t address, char* path, size_t path_size, uintptr_t* base);
// The name and start of the symbol that holds `address`, where the host's dynamic symbols know it
// (not from a handler); false when none does.
bool platform_symbol_of_address(uintptr_t address, char* name, size_t name_size, uintptr_t* start);
// Whether [address, address + length) lies in readable mapped memory.
bool platform_memory_readable(uintptr_t address, size_t length);
// The machine word at `address` on a thread's stack (readable, 8-aligned), read out of sight of the
// address and thread checkers: a stack scan reads every slot above its own frame, the padding between
// the frames' variables included, which the first would stop as an overflow, and variables other
// threads are writing at that moment, which the second would report as a race (a scan takes any
// word it finds).
uintptr_t platform_stack_word(uintptr_t address);
