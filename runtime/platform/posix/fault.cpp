// fault.cpp — fault handlers, thread captures and image facts on POSIX (see fault.h).
//
// Faults run on a 64 KiB alternate stack. A capture sends the target a real-time signal whose
// handler copies the instruction pointer, or the return addresses found on its stack, into a static
// slot and sets a flag; the capturing thread waits for the flag and does all the formatting itself.
// The memory map and the executable's section table are read with open/read into static storage.
#include "runtime/platform/fault.h"
#include "runtime/platform/clock.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

void (*s_on_fault)(const PlatformFaultRecord*);
void (*s_on_interrupt)(int);
bool s_installed;
alignas(16) char s_alt_stack[64 * 1024];
uintptr_t s_main_stack_base, s_main_stack_limit;
pthread_t s_main_thread;

// ---- Image facts ----------------------------------------------------------------------------------
uintptr_t s_image_base;
bool s_image_known;
uintptr_t s_text_lo, s_text_hi;  // relative to the base
bool s_text_known;

int first_object(struct dl_phdr_info* info, size_t, void* out) {
    *static_cast<uintptr_t*>(out) = uintptr_t(info->dlpi_addr);
    return 1;  // the first object is the executable
}

bool read_exact(int fd, off_t at, void* dst, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, static_cast<char*>(dst) + got, n - got, at + off_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

void learn_image() {
    if (s_image_known) return;
    s_image_known = true;
    dl_iterate_phdr(first_object, &s_image_base);
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    Elf64_Ehdr eh;
    if (read_exact(fd, 0, &eh, sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_shentsize == sizeof(Elf64_Shdr) &&
        eh.e_shstrndx < eh.e_shnum) {
        Elf64_Shdr names;
        if (read_exact(fd, off_t(eh.e_shoff + eh.e_shstrndx * sizeof(Elf64_Shdr)), &names, sizeof names)) {
            for (unsigned i = 0; i < eh.e_shnum; ++i) {
                Elf64_Shdr sh;
                if (!read_exact(fd, off_t(eh.e_shoff + i * sizeof(Elf64_Shdr)), &sh, sizeof sh)) break;
                char name[8] = {};
                if (!read_exact(fd, off_t(names.sh_offset + sh.sh_name), name, 6)) continue;
                if (std::strcmp(name, ".text") != 0) continue;
                // A position-independent executable's addresses are relative already; a fixed one's
                // are absolute with a base of 0.
                s_text_lo = uintptr_t(sh.sh_addr);
                s_text_hi = uintptr_t(sh.sh_addr + sh.sh_size);
                s_text_known = true;
                break;
            }
        }
    }
    close(fd);
}

// Whether v is a plausible return address: inside the executable's text, after a call instruction.
bool looks_like_return(uintptr_t v) {
    const uintptr_t lo = s_image_base + s_text_lo, hi = s_image_base + s_text_hi;
    if (!s_text_known || v < lo + 7 || v >= hi) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(v);
    if (p[-5] == 0xE8) return true;                                                         // call rel32
    if (p[-3] == 0xFF && ((p[-2] >= 0xD0 && p[-2] <= 0xD7) || (p[-2] >= 0x10 && p[-2] <= 0x17))) return true;  // call reg / [reg]
    if (p[-6] == 0xFF && p[-5] == 0x15) return true;                                        // call [rip+disp32]
    if (p[-4] == 0xFF && p[-3] >= 0x50 && p[-3] <= 0x57) return true;                       // call [reg+disp8]
    if (p[-2] == 0xFF && p[-1] >= 0xD0 && p[-1] <= 0xD7) return true;                       // call reg (no REX)
    return false;
}

// ---- Memory map ---------------------------------------------------------------------------------
char s_maps[256 * 1024];
std::atomic<bool> s_maps_busy{false};

size_t read_maps() {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t n = 0;
    while (n + 1 < sizeof s_maps) {
        const ssize_t r = read(fd, s_maps + n, sizeof s_maps - 1 - n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += size_t(r);
    }
    close(fd);
    s_maps[n] = '\0';
    return n;
}

uintptr_t parse_hex(const char*& p) {
    uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + uintptr_t(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + uintptr_t(c - 'a' + 10);
        else break;
    }
    return v;
}

struct MapLine {
    uintptr_t start, end, offset;
    char perms[5];
    const char* path;  // into s_maps, up to the line end
    size_t path_len;
};

// Calls fn for each line until it returns true; true when it did.
template <class Fn>
bool each_map(Fn fn) {
    const size_t n = read_maps();
    const char* p = s_maps;
    const char* end = s_maps + n;
    while (p < end) {
        const char* line_end = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!line_end) line_end = end;
        MapLine m{};
        m.start = parse_hex(p);
        if (*p == '-') ++p;
        m.end = parse_hex(p);
        while (*p == ' ') ++p;
        for (int i = 0; i < 4 && p < line_end; ++i) m.perms[i] = *p++;
        while (*p == ' ') ++p;
        m.offset = parse_hex(p);
        // dev and inode, then the path (possibly empty)
        for (int field = 0; field < 2 && p < line_end; ++field) {
            while (p < line_end && *p == ' ') ++p;
            while (p < line_end && *p != ' ') ++p;
        }
        while (p < line_end && *p == ' ') ++p;
        m.path = p;
        m.path_len = size_t(line_end - p);
        if (fn(m)) return true;
        p = line_end + 1;
    }
    return false;
}

bool take_maps() {
    for (int i = 0; i < 2000; ++i) {
        bool expected = false;
        if (s_maps_busy.compare_exchange_strong(expected, true)) return true;
        platform_fault_sleep_ms(1);
    }
    return false;
}

// ---- Captures -----------------------------------------------------------------------------------
constexpr int kMaxCapture = 128;
pthread_t s_target;
std::atomic<bool> s_target_set{false};
uintptr_t s_target_stack_base;
std::atomic<int> s_capture_mode{0};  // 1 pc, 2 stack
std::atomic<int> s_capture_done{0};  // also the futex word the handler wakes the sampler on
static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex word is a plain int");
std::atomic<bool> s_capture_busy{false};
// Written by the target's handler and read by the sampler; a handler that comes after its sampler
// gave up writes them while the next capture may read, so every word is atomic (lock-free, which a
// signal handler may use).
std::atomic<uintptr_t> s_capture_frames[kMaxCapture];
std::atomic<int> s_capture_count;
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
int s_capture_signal;

void capture_handler(int, siginfo_t*, void* uc_void) {
    const int saved_errno = errno;
    const ucontext_t* uc = static_cast<const ucontext_t*>(uc_void);
    const uintptr_t pc = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    s_capture_frames[0].store(pc, std::memory_order_relaxed);
    int n = 1;
    if (s_capture_mode.load(std::memory_order_relaxed) == 2) {
        // The return addresses on the stack, innermost first, up to the stack base.
        uintptr_t sp = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]) & ~uintptr_t(7);
        const uintptr_t base = s_target_stack_base;
        for (int slots = 0; base && sp + 8 <= base && n < kMaxCapture && slots < 65536; sp += 8, ++slots) {
            const uintptr_t v = platform_stack_word(sp);
            if (looks_like_return(v)) s_capture_frames[n++].store(v, std::memory_order_relaxed);
        }
    }
    s_capture_count.store(n, std::memory_order_relaxed);
    s_capture_done.store(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<int*>(&s_capture_done), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    errno = saved_errno;
}

// Sleeps until the target's handler has run, or `limit_ms` passed (the target may be descheduled).
// The handler wakes the futex: a sampler that polled instead would, at its real-time priority,
// preempt the busy CPUs every few microseconds while the target waits for one, and on a loaded
// machine starve the very thread it waits for.
void wait_capture_done(int limit_ms) {
    const uint64_t deadline = platform_clock_ns() + uint64_t(limit_ms) * 1000000u;
    while (!s_capture_done.load(std::memory_order_acquire)) {
        const uint64_t now = platform_clock_ns();
        if (now >= deadline) return;
        const uint64_t left = deadline - now;
        const timespec wait{time_t(left / 1000000000u), long(left % 1000000000u)};
        syscall(SYS_futex, reinterpret_cast<int*>(&s_capture_done), FUTEX_WAIT_PRIVATE, 0, &wait, nullptr, 0);
    }
}

int capture(int mode, uintptr_t* out, int max) {
    if (!s_target_set.load(std::memory_order_acquire) || max <= 0) return 0;
    if (pthread_equal(pthread_self(), s_target)) return 0;
    bool expected = false;
    if (!s_capture_busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return 0;
    s_capture_done.store(0, std::memory_order_relaxed);
    s_capture_mode.store(mode, std::memory_order_relaxed);
    int got = 0;
    if (pthread_kill(s_target, s_capture_signal) == 0) {
        // A loaded machine may keep the target waiting for a CPU for a good while; the wait costs
        // nothing, so it is generous.
        wait_capture_done(250);
        if (s_capture_done.load(std::memory_order_acquire)) {
            got = std::min(s_capture_count.load(std::memory_order_relaxed), max);
            for (int i = 0; i < got; ++i) out[i] = s_capture_frames[i].load(std::memory_order_relaxed);
        }
    }
    // A handler that arrives late writes the slot after we gave up; the next capture resets the flag.
    s_capture_busy.store(false, std::memory_order_release);
    return got;
}

// ---- Handlers -----------------------------------------------------------------------------------
// A thread's stack bounds as learnt outside any handler (pthread_getattr_np allocates, so a handler
// must not ask it).
thread_local uintptr_t t_stack_base, t_stack_limit;

bool ask_stack_bounds(uintptr_t* base, uintptr_t* limit) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* addr = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    *limit = uintptr_t(addr);
    *base = uintptr_t(addr) + size;
    return true;
}

// The faulting thread's stack from within its handler: the main thread's recorded at install, a
// prepared thread's recorded then, else the mapping that holds the interrupted stack pointer (read
// from the memory map with open/read).
void handler_stack_bounds(uintptr_t sp, uintptr_t* base, uintptr_t* limit) {
    *base = *limit = 0;
    if (s_main_stack_base && pthread_equal(pthread_self(), s_main_thread)) {
        *base = s_main_stack_base;
        *limit = s_main_stack_limit;
    } else if (t_stack_base) {
        *base = t_stack_base;
        *limit = t_stack_limit;
    } else if (sp && take_maps()) {
        each_map([&](const MapLine& m) {
            if (sp < m.start || sp >= m.end) return false;
            *base = m.end;
            *limit = m.start;
            return true;
        });
        s_maps_busy.store(false, std::memory_order_release);
    }
}

uint32_t windows_code(int sig, int si_code) {
    switch (sig) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;  // access violation
    case SIGILL: return 0xC000001Du;  // illegal instruction
    case SIGFPE: return si_code == FPE_INTDIV ? 0xC0000094u : 0xC0000090u;
    case SIGABRT: return 0x40000015u;  // fatal application exit
    default: return 0;
    }
}

void fault_handler(int sig, siginfo_t* info, void* uc_void) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(uc_void);
    PlatformFaultRecord r{};
    r.signal = sig;
    r.code = windows_code(sig, info ? info->si_code : 0);
    r.access = kPlatformFaultNone;
    if (sig == SIGSEGV || sig == SIGBUS) {
        r.fault_addr = info ? uintptr_t(info->si_addr) : 0;
        const greg_t err = uc ? uc->uc_mcontext.gregs[REG_ERR] : 0;
        r.access = (err & 0x10) ? kPlatformFaultExecute : (err & 0x2) ? kPlatformFaultWrite : kPlatformFaultRead;
    }
    if (uc) {
        const greg_t* g = uc->uc_mcontext.gregs;
        r.pc = uintptr_t(g[REG_RIP]);
        r.sp = uintptr_t(g[REG_RSP]);
        r.regs[0] = uintptr_t(g[REG_RAX]);
        r.regs[1] = uintptr_t(g[REG_RCX]);
        r.regs[2] = uintptr_t(g[REG_RDX]);
        r.regs[3] = uintptr_t(g[REG_R8]);
        r.regs[4] = uintptr_t(g[REG_R9]);
    }
    handler_stack_bounds(r.sp, &r.stack_base, &r.stack_limit);
    r.thread_id = uint64_t(syscall(SYS_gettid));
    if (s_on_fault) s_on_fault(&r);
    // With the default action back, the signal raised again (pending until this handler returns,
    // or the faulting instruction run again) ends the process with it.
    signal(sig, SIG_DFL);
    raise(sig);
}

void interrupt_handler(int sig) {
    const int saved_errno = errno;
    if (s_on_interrupt) s_on_interrupt(sig);
    errno = saved_errno;
}

}  // namespace

void platform_fault_install(void (*on_fault)(const PlatformFaultRecord*), void (*on_interrupt)(int signal)) {
    if (s_installed) return;
    s_installed = true;
    s_on_fault = on_fault;
    s_on_interrupt = on_interrupt;
    learn_image();
    s_main_thread = pthread_self();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            s_main_stack_limit = uintptr_t(addr);
            s_main_stack_base = uintptr_t(addr) + size;
        }
        pthread_attr_destroy(&attr);
    }
    stack_t ss{};
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = fault_handler;
    // The handler stays installed: a second thread that faults while the first one writes the report
    // enters it and waits. The same thread faulting again inside the handler (the signal is blocked
    // there) gets the default action from the kernel.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
    struct sigaction si{};
    si.sa_handler = interrupt_handler;
    si.sa_flags = SA_RESTART;
    sigemptyset(&si.sa_mask);
    for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &si, nullptr);
}

void platform_fault_prepare_thread(void) {
    // Each thread needs its own alternate stack; a worker thread's comes from the heap once and is
    // taken back as the thread ends. The one the thread had before (the address checker gives every
    // thread one of its own, and unmaps whatever the thread holds when it ends) is put back first,
    // so that whoever made it finds it as they left it.
    struct AltStack {
        char* memory = nullptr;
        stack_t previous{};
        ~AltStack() {
            if (!memory) return;
            sigaltstack(&previous, nullptr);
            delete[] memory;
        }
    };
    static thread_local AltStack alt;
    if (alt.memory) return;
    ask_stack_bounds(&t_stack_base, &t_stack_limit);
    char* memory = new (std::nothrow) char[64 * 1024];
    if (!memory) return;
    stack_t ss{};
    ss.ss_sp = memory;
    ss.ss_size = 64 * 1024;
    if (sigaltstack(&ss, &alt.previous) != 0) {
        delete[] memory;
        return;
    }
    alt.memory = memory;
}

void platform_exit_now(int code) { _exit(code); }

void platform_fault_sleep_ms(uint32_t ms) {
    struct timespec ts = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool platform_thread_stack_bounds(uintptr_t* base, uintptr_t* limit) {
    uintptr_t b = 0, l = 0;
    if (s_main_stack_base && pthread_equal(pthread_self(), s_main_thread)) {
        b = s_main_stack_base;
        l = s_main_stack_limit;
    } else if (t_stack_base) {
        b = t_stack_base;
        l = t_stack_limit;
    } else {
        ask_stack_bounds(&b, &l);
    }
    if (base) *base = b;
    if (limit) *limit = l;
    return b != 0;
}

bool platform_fault_write_file(const char* name, const char* data, size_t length, bool durable) {
    char tmp[600];
    const size_t n = std::strlen(name);
    if (durable && n + 5 > sizeof tmp) return false;
    if (durable) {
        std::memcpy(tmp, name, n);
        std::memcpy(tmp + n, ".tmp", 5);
    }
    const char* target = durable ? tmp : name;
    // Only a regular file is written: a pipe left at the name would hold the exit for ever (the open
    // waits for a reader, the writes for room), and a device is no report. So the open does not
    // wait, the type is checked before anything is written, and the file is emptied only then.
    const int fd = open(target, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    struct stat st {};
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return false;
    }
    bool ok = true;
    size_t done = 0;
    while (done < length) {
        const ssize_t w = write(fd, data + done, length - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += size_t(w);
    }
    if (ok && durable && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (!durable) return ok;
    if (!ok || rename(tmp, name) != 0) {
        unlink(tmp);
        return false;
    }
    return true;
}

bool platform_fault_rename(const char* from, const char* to) { return rename(from, to) == 0; }

int platform_fault_open_write(const char* name) { return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

bool platform_fault_write_fd(int fd, const void* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t w = write(fd, static_cast<const char*>(data) + done, length - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

bool platform_fault_close_fd(int fd) { return close(fd) == 0; }

void platform_fault_remove(const char* name) { unlink(name); }

void platform_capture_set_target(void) {
    if (s_target_set.load(std::memory_order_acquire)) return;
    learn_image();
    s_capture_signal = SIGRTMIN + 3;
    struct sigaction sa{};
    sa.sa_sigaction = capture_handler;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(s_capture_signal, &sa, nullptr);
    s_target = pthread_self();
    uintptr_t base = 0;
    platform_thread_stack_bounds(&base, nullptr);
    s_target_stack_base = base;
    s_target_set.store(true, std::memory_order_release);
}

bool platform_capture_target_is_caller(void) {
    return s_target_set.load(std::memory_order_acquire) && pthread_equal(pthread_self(), s_target);
}

bool platform_capture_has_target(void) { return s_target_set.load(std::memory_order_acquire); }

bool platform_capture_target_cpu_ns(uint64_t* ns) {
    if (ns) *ns = 0;
    if (!ns || !s_target_set.load(std::memory_order_acquire)) return false;
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(s_target, &clock) != 0 || clock_gettime(clock, &t) != 0) return false;
    *ns = uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
    return true;
}

bool platform_capture_pc(uintptr_t* pc) {
    uintptr_t frames[1];
    if (capture(1, frames, 1) != 1) return false;
    if (pc) *pc = frames[0];
    return true;
}

int platform_capture_stack(uintptr_t* frames, int max) { return capture(2, frames, max); }

bool platform_process_page_faults(uint64_t* faults) {
    struct rusage ru{};
    const bool ok = getrusage(RUSAGE_SELF, &ru) == 0;
    if (faults) *faults = ok ? uint64_t(ru.ru_minflt) + uint64_t(ru.ru_majflt) : 0;
    return ok;
}

bool platform_process_read_bytes(uint64_t* bytes) {
    static std::atomic<uint64_t> last_read{0}, last_second{0};
    static std::atomic<bool> known{false};
    struct timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t second = uint64_t(now.tv_sec) + 1;
    if (last_second.exchange(second) != second) {
        const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char text[1024];
            ssize_t n;
            do n = read(fd, text, sizeof text - 1);
            while (n < 0 && errno == EINTR);
            close(fd);
            if (n > 0) {
                text[n] = '\0';
                // "rchar: N" counts every byte read, page cache included, like the transfer count
                // of the other host.
                if (const char* p = std::strstr(text, "rchar:")) {
                    uint64_t v = 0;
                    for (p += 6; *p == ' '; ++p) {
                    }
                    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + uint64_t(*p - '0');
                    last_read.store(v);
                    known.store(true);
                }
            }
        }
    }
    if (bytes) *bytes = known.load() ? last_read.load() : 0;
    return known.load();
}

uintptr_t platform_image_base(void) {
    learn_image();
    return s_image_base;
}

bool platform_image_text(uintptr_t* lo_rva, uintptr_t* hi_rva) {
    learn_image();
    if (!s_text_known) return false;
    if (lo_rva) *lo_rva = s_text_lo;
    if (hi_rva) *hi_rva = s_text_hi;
    return true;
}

bool platform_module_of_address(uintptr_t address, char* path, size_t path_size, uintptr_t* base) {
    if (!take_maps()) return false;
    const char* found = nullptr;
    size_t found_len = 0;
    uintptr_t found_start = 0;
    each_map([&](const MapLine& m) {
        if (address < m.start || address >= m.end) return false;
        found = m.path;
        found_len = m.path_len;
        found_start = m.start - m.offset;
        return true;
    });
    bool ok = found != nullptr;
    if (ok) {
        if (found_len && found[0] == '/') {
            // The module's base: the lowest mapping of the same file.
            char want[512];
            const size_t n = found_len < sizeof want - 1 ? found_len : sizeof want - 1;
            std::memcpy(want, found, n);
            want[n] = '\0';
            each_map([&](const MapLine& m) {
                if (m.path_len != n || std::memcmp(m.path, want, n) != 0) return false;
                found_start = m.start;
                return true;
            });
            if (path && path_size) {
                const size_t c = n < path_size - 1 ? n : path_size - 1;
                std::memcpy(path, want, c);
                path[c] = '\0';
            }
        } else if (path && path_size) {
            path[0] = '\0';
        }
        if (base) *base = found_start;
    }
    s_maps_busy.store(false, std::memory_order_release);
    return ok;
}

bool platform_symbol_of_address(uintptr_t address, char* name, size_t name_size, uintptr_t* start) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_sname || !info.dli_sname[0]) return false;
    if (name && name_size) {
        const size_t n = std::strlen(info.dli_sname);
        const size_t c = n < name_size - 1 ? n : name_size - 1;
        std::memcpy(name, info.dli_sname, c);
        name[c] = '\0';
    }
    if (start) *start = uintptr_t(info.dli_saddr);
    return true;
}

__attribute__((no_sanitize("address", "thread"))) uintptr_t platform_stack_word(uintptr_t address) {
    return *reinterpret_cast<const uintptr_t*>(address);
}

bool platform_memory_readable(uintptr_t address, size_t length) {
    if (!take_maps()) return false;
    uintptr_t at = address;
    const uintptr_t end = address + length;
    // Consecutive readable mappings may cover the range together; the map is in address order.
    each_map([&](const MapLine& m) {
        if (m.end <= at) return false;
        if (m.start > at || m.perms[0] != 'r') return true;
        at = m.end;
        return at >= end;
    });
    s_maps_busy.store(false, std::memory_order_release);
    return at >= end;
}
