/* func_override.c — the function-override table (see func_override.h). */
#include "runtime/mods/func_override.h"

#include <string.h>

/* Neighbours in the execution core (C++ modules with C linkage). */
typedef int (*PsxDispatchHookFn)(CPUState* ctx, uint32_t phys);
extern PsxDispatchHookFn g_psx_func_override_hook;
uint32_t psx_peek_word_untraced(uint32_t address);
uintptr_t psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc);
void psx_cycles_flush_batch(void);
void psx_advance_cycles(uint32_t n);

/* Drops the top three address bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and count
   as one function. */
#define PHYS(a) ((a) & 0x1FFFFFFFu)

typedef struct {
    char name[FUNC_OVERRIDE_NAME_BYTES];
    uint32_t address; /* physical */
    FuncOverrideFn fn;
    /* When null, `lookup` calls `fn` directly and `context` is unused. */
    FuncOverrideInvoker invoker;
    void* context;
    uint64_t calls;
    uint64_t guard_misses;
    uint32_t guard_words[FUNC_OVERRIDE_MAX_GUARDS];
    int32_t guard_count;
    int32_t package;
    int32_t cycles;
} FuncOverrideEntry;

/* Slots 0 to s_count - 1 are live, in the order they were added. No two live entries share an
   address, so a search can stop at its first hit. */
static FuncOverrideEntry s_entries[FUNC_OVERRIDE_CAPACITY];
static int s_count;
static uint32_t s_active_phys; /* override whose host function runs; 0 none */
static uint32_t s_bypass_phys; /* its next dispatch runs the guest function once; 0 none */

static int lookup(CPUState* cpu, uint32_t phys);

/* Shared end of every add operation. The callers have already checked `fn`, `cycles` and the guard
   arguments; the copy below relies on `guard_count` fitting the array. A full table is reported
   before a bad or duplicate address. */
static int add_entry(const char* name, uint32_t address, FuncOverrideFn fn, const uint32_t* guards,
                     int32_t guard_count, int32_t cycles, int32_t package, FuncOverrideInvoker invoker,
                     void* context) {
    FuncOverrideEntry* e;
    int i;
    if (s_count >= FUNC_OVERRIDE_CAPACITY) return FUNC_OVERRIDE_FULL;
    /* Physical 0 means "none" in `s_active_phys` and `s_bypass_phys`, so it cannot be a key;
       0x80000000 is refused too, because it masks to 0. */
    if (PHYS(address) == 0) return FUNC_OVERRIDE_INVALID;
    for (i = 0; i < s_count; ++i)
        if (s_entries[i].address == PHYS(address)) return FUNC_OVERRIDE_DUPLICATE;
    e = &s_entries[s_count++];
    /* The slot may still hold an entry that was removed earlier, with its counters and guards. */
    memset(e, 0, sizeof *e);
    if (name) {
        strncpy(e->name, name, FUNC_OVERRIDE_NAME_BYTES - 1);
        e->name[FUNC_OVERRIDE_NAME_BYTES - 1] = 0;
    }
    e->address = PHYS(address);
    e->fn = fn;
    e->invoker = invoker;
    e->context = context;
    e->guard_count = guard_count;
    if (guard_count > 0) memcpy(e->guard_words, guards, sizeof(uint32_t) * (size_t)guard_count);
    e->package = package;
    e->cycles = cycles;
    return FUNC_OVERRIDE_OK;
}

int func_override_add(const char* name, uint32_t address, FuncOverrideFn fn, int32_t cycles) {
    if (!fn || cycles < -1) return FUNC_OVERRIDE_INVALID;
    return add_entry(name, address, fn, NULL, 0, cycles, 0, NULL, NULL);
}

int func_override_add_guarded(const char* name, uint32_t address, FuncOverrideFn fn, const uint32_t* guard_words,
                              int32_t guard_count, int32_t cycles) {
    if (!guard_words || cycles < -1 || !fn || guard_count < 1 || guard_count > FUNC_OVERRIDE_MAX_GUARDS)
        return FUNC_OVERRIDE_INVALID;
    return add_entry(name, address, fn, guard_words, guard_count, cycles, 0, NULL, NULL);
}

static int package_args_ok(FuncOverrideFn fn, const uint32_t* guard_words, int32_t guard_count, int32_t cycles) {
    /* A null guard list is accepted only together with a count of 0, which makes an unguarded
       entry. */
    return guard_count >= 0 && guard_count <= FUNC_OVERRIDE_MAX_GUARDS && fn && (guard_words || guard_count == 0) &&
           cycles >= -1;
}

int func_override_add_package(const char* name, uint32_t address, FuncOverrideFn fn, const uint32_t* guard_words,
                              int32_t guard_count, int32_t cycles) {
    if (!package_args_ok(fn, guard_words, guard_count, cycles)) return FUNC_OVERRIDE_INVALID;
    return add_entry(name, address, fn, guard_words, guard_count, cycles, 1, NULL, NULL);
}

int func_override_add_package_scoped(const char* name, uint32_t address, FuncOverrideFn fn,
                                     const uint32_t* guard_words, int32_t guard_count, int32_t cycles,
                                     FuncOverrideInvoker invoker, void* context) {
    if (!context || guard_count > FUNC_OVERRIDE_MAX_GUARDS || !invoker) return FUNC_OVERRIDE_INVALID;
    if (!package_args_ok(fn, guard_words, guard_count, cycles)) return FUNC_OVERRIDE_INVALID;
    return add_entry(name, address, fn, guard_words, guard_count, cycles, 1, invoker, context);
}

/* `lookup` reads the table live, so while the hook is already set, an added entry is found from
   the next dispatch on. */
void func_override_install(void) { g_psx_func_override_hook = s_count > 0 ? lookup : NULL; }

int func_override_reset_package_armed(void) {
    int kept = 0, i, removed;
    /* Compacts in place: with entries A, P, B and only P a package entry, B moves to slot 1,
       `kept` ends at 2 and the result is 1. Entries move whole, so call and miss counters survive. */
    for (i = 0; i < s_count; ++i)
        if (!s_entries[i].package) s_entries[kept++] = s_entries[i];
    removed = s_count - kept;
    s_count = kept;
    if (removed > 0) {
        /* Either address may name an entry that has just gone. Installing again also drops the
           hook when nothing is left. */
        s_active_phys = 0;
        s_bypass_phys = 0;
        func_override_install();
    }
    return removed;
}

int func_override_active(void) { return s_active_phys != 0; }

/* The dispatcher's hook: non-zero when the override handled the call. */
static int lookup(CPUState* cpu, uint32_t phys) {
    FuncOverrideEntry* e = NULL;
    uint32_t saved_active;
    int i, handled;
    /* Compared without masking, so the dispatcher has to pass a physical address. */
    for (i = 0; i < s_count; ++i)
        if (s_entries[i].address == phys) {
            e = &s_entries[i];
            break;
        }
    if (!e) return 0;
    /* Set by `func_override_call_original`. It is cleared before the guest function starts, so if
       that function calls itself through the dispatcher, the override runs again. The guards and
       counters are not touched on this path. */
    if (phys == s_bypass_phys) { /* the guest function itself runs this once */
        s_bypass_phys = 0;
        return 0;
    }
    /* Compares the code now in guest memory with the expected words: for phys 0x00012340, guard 2
       is read at 0x80012348. One mismatch leaves the call to the guest code. */
    for (i = 0; i < e->guard_count; ++i)
        if (psx_peek_word_untraced((phys | 0x80000000u) + 4u * (uint32_t)i) != e->guard_words[i]) {
            ++e->guard_misses;
            return 0;
        }
    /* Overrides nest when a host function calls guest code that reaches another entry. Restoring
       the outer address afterwards lets the outer function still call its own original. */
    saved_active = s_active_phys;
    s_active_phys = phys;
    /* Counted before the host function answers, so calls it declines are included. */
    ++e->calls;
    handled = e->invoker ? e->invoker(cpu, e->fn, e->context) : e->fn(cpu);
    s_active_phys = saved_active;
    /* A declined call goes on to the guest code and is charged nothing here. */
    if (!handled) return 0;
    if (e->cycles > 0) {
        psx_cycles_flush_batch();
        psx_advance_cycles((uint32_t)e->cycles);
    }
    return 1;
}

void func_override_call_original(CPUState* cpu) {
    /* Taken before the dispatch, because the address identifies which entry is asking for its
       original. */
    const uint32_t phys = s_active_phys;
    uint32_t saved_bypass, ra;
    if (phys == 0 || !cpu) return;
    saved_bypass = s_bypass_phys;
    ra = cpu->gpr[31];
    /* Makes the next `lookup` of this address decline; without it the dispatch would enter the
       same override again. */
    s_bypass_phys = phys;
    psx_dispatch_call(cpu, phys | 0x80000000u, ra);
    /* The guest function may leave another value in GPR 31, while the guest caller continues there
       once the override returns. */
    cpu->gpr[31] = ra;
    /* Also withdraws the bypass if the dispatch never used it up, so that it cannot skip a later
       call. */
    s_bypass_phys = saved_bypass;
}

void func_override_guest_call(CPUState* cpu, uint32_t target, uint32_t return_address) {
    uint32_t ra;
    if (!cpu) return;
    ra = cpu->gpr[31];
    /* Guest code returns through GPR 31, so it must hold the same address the dispatch is told to
       stop at. No bypass is set, so an override on `target` still applies. */
    cpu->gpr[31] = return_address;
    psx_dispatch_call(cpu, target, return_address);
    cpu->gpr[31] = ra;
}

int func_override_count(void) { return s_count; }

int func_override_get(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* calls) {
    return func_override_get_ex(index, name, name_size, address, calls, NULL, NULL, NULL);
}

int func_override_get_ex(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* calls,
                         uint64_t* guard_misses, int32_t* guard_count, int32_t* cycles) {
    const FuncOverrideEntry* e;
    if (index < 0 || index >= s_count) return 0;
    e = &s_entries[index];
    if (name && name_size > 0) {
        size_t n = strlen(e->name);
        /* With a `name_size` of 8, "LoadTexture" comes back as "LoadTex" plus the NUL. The size
           test above keeps the subtraction from wrapping at 0. */
        if (n > name_size - 1) n = name_size - 1;
        memcpy(name, e->name, n);
        name[n] = 0;
    }
    if (address) *address = e->address;
    if (calls) *calls = e->calls;
    if (guard_misses) *guard_misses = e->guard_misses;
    if (guard_count) *guard_count = e->guard_count;
    if (cycles) *cycles = e->cycles;
    return 1;
}

void func_override_clear_for_tests(void) {
    /* The slots keep their old bytes; `add_entry` clears each one when it is used again. */
    s_count = 0;
    s_active_phys = 0;
    s_bypass_phys = 0;
    g_psx_func_override_hook = NULL;
}
