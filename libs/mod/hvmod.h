// hvmod.h — the shared mod library's transaction: byte patches written into a host's address
// spaces all or nothing, each under an expected-byte guard, with hook claims beside them.
//
// The host hands in an engine (callbacks that open and close a transaction and read and write its
// address spaces). `hvmod_apply` checks the whole patch set before the engine's transaction opens,
// reads every patched range back and compares it with the expected bytes before the first write,
// and writes the saved bytes back (last patch first) when a later write or claim fails. Functions
// answer 1 for done and 0 for refused (-1 only when a restoration write failed too) and keep their
// last error text in the context; no exception leaves them. A context has no lock: one thread at a
// time uses it.
#pragma once

#include <cstdint>
#include <string>

#include "libs/mod/hvmod_runtime.h"

namespace HolvanMod {

// Identifiers (spaces, hook ids, package ids): 1 to 96 of a-z 0-9 - . _, not starting or ending
// with '.', and no stem that Windows reserves as a device name (con, prn, aux, nul, com1-9, lpt1-9).
bool valid_id(const std::string& id);

// The calling thread's current context; throws std::logic_error("no active mod context") when none.
Runtime& state();

}  // namespace HolvanMod

extern "C" {

struct hvmod_context;

struct hvmod_patch {
    const char* space;       // address space name, a valid id
    uint64_t address;        // first address of the range
    const uint8_t* expected; // `length` bytes that must be present before the write
    const uint8_t* replacement;
    uint64_t length;         // at least 1
};

struct hvmod_engine {
    void* user;
    const char* plan_identity;   // must equal the bound plan identity
    const char* target_identity; // must equal the bound target identity
    int (*begin)(void* user);
    int (*read)(void* user, const char* space, uint64_t address, uint8_t* out, uint64_t length);
    int (*write)(void* user, const char* space, uint64_t address, const uint8_t* bytes, uint64_t length);
    int (*claim_hook)(void* user, const char* hook_id); // may be null when no hooks are claimed
    void (*end)(void* user, int commit);
};

hvmod_context* hvmod_create(void);
void hvmod_destroy(hvmod_context* ctx);
// Binds a plan: identity text (non-empty), target identity and plan digest (64 lowercase hex each).
int hvmod_bind_plan(hvmod_context* ctx, const char* plan_identity, const char* target_identity,
                    const char* plan_digest_hex);
void hvmod_identity(hvmod_context* ctx, uint8_t out[32]);
const char* hvmod_error(hvmod_context* ctx);
// Applies the patches and claims the hooks in one engine transaction; `out` (may be null) receives
// the transaction identity. 1 committed, 0 refused or rolled back, -1 RAM could not be restored.
int hvmod_apply(hvmod_context* ctx, const hvmod_patch* patches, uint64_t patch_count, const char* const* hooks,
                uint64_t hook_count, const hvmod_engine* engine, uint8_t out[32]);
int hvmod_sha256_bytes(const void* data, uint64_t length, uint8_t out[32]);

}  // extern "C"
