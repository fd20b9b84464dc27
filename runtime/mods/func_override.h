/* func_override.h — the function-override table: host functions that the dispatcher runs in place
 * of guest functions, found by the guest's physical address after the BIOS hooks and before any
 * native code, whatever would run there (generated code, compiled overlays, code in RAM).
 *
 * An entry may be guarded by up to four instruction words expected at the function's start (a
 * mismatch skips the override and counts a guard miss: other code sits there now), may charge guest
 * cycles for the work it replaces, and its host function may run the overridden guest function once
 * through `func_override_call_original`. Package entries are the ones that plugin activation arms
 * and takes back; the others stay for the process. The dispatcher's hook is set only by
 * `func_override_install` and `func_override_reset_package_armed`, so entries added later take
 * effect at the next install.
 *
 * Plain C module state, main (emulation) thread only; the debug server lists the table with
 * `func_override_get_ex`. */
#ifndef VESSIK_FUNC_OVERRIDE_H
#define VESSIK_FUNC_OVERRIDE_H

#include "psx_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero: the host function handled the call (the guest caller continues at GPR 31). */
typedef int (*FuncOverrideFn)(CPUState* cpu);
/* Calls `fn` for a package entry, with the context stored beside it. */
typedef int (*FuncOverrideInvoker)(CPUState* cpu, FuncOverrideFn fn, void* context);

enum {
    FUNC_OVERRIDE_CAPACITY = 128,
    FUNC_OVERRIDE_NAME_BYTES = 64,
    FUNC_OVERRIDE_MAX_GUARDS = 4,
};

/* Results of the add operations. */
enum {
    FUNC_OVERRIDE_OK = 0,
    FUNC_OVERRIDE_FULL = 1,
    FUNC_OVERRIDE_INVALID = 2,
    FUNC_OVERRIDE_DUPLICATE = 3,
};

/* `cycles` above 0 are charged to the guest clock when the host function handles a call; 0 and -1
 * charge nothing, anything below -1 is invalid. Names keep their first 63 bytes. */
int func_override_add(const char* name, uint32_t address, FuncOverrideFn fn, int32_t cycles);
int func_override_add_guarded(const char* name, uint32_t address, FuncOverrideFn fn, const uint32_t* guard_words,
                              int32_t guard_count, int32_t cycles);
int func_override_add_package(const char* name, uint32_t address, FuncOverrideFn fn, const uint32_t* guard_words,
                              int32_t guard_count, int32_t cycles);
int func_override_add_package_scoped(const char* name, uint32_t address, FuncOverrideFn fn,
                                     const uint32_t* guard_words, int32_t guard_count, int32_t cycles,
                                     FuncOverrideInvoker invoker, void* context);

/* Sets the dispatcher's override hook when the table holds entries, else removes it. */
void func_override_install(void);
/* Removes every package entry (the others keep their order); returns how many went. */
int func_override_reset_package_armed(void);
/* 1 while a host function of the table runs. */
int func_override_active(void);
/* From inside an override: runs the overridden guest function once and returns with GPR 31 as it
 * was. Outside an override it does nothing. */
void func_override_call_original(CPUState* cpu);
/* Runs any guest function from host code until it returns to `return_address`; GPR 31 is kept. */
void func_override_guest_call(CPUState* cpu, uint32_t target, uint32_t return_address);

int func_override_count(void);
/* 0 for an index out of range; otherwise 1 with the name (NUL-terminated, cut to the buffer) and
 * each field whose pointer is given. */
int func_override_get(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* calls);
int func_override_get_ex(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* calls,
                         uint64_t* guard_misses, int32_t* guard_count, int32_t* cycles);

/* Tests only: empties the table and removes the hook. */
void func_override_clear_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
