// hvmod_entry.h — the context behind an `hvmod_context` and the rule every flat entry point follows:
// the context becomes the thread's current record for the call, the previous one is put back on
// every way out, and an exception becomes the context's error text and a 0 result.
#pragma once

#include <exception>

#include "libs/mod/hvmod.h"

struct hvmod_context {
    HolvanMod::Runtime runtime;
};

namespace HolvanMod {

// Makes `rt` the thread's current record until the scope ends.
class ActiveScope {
public:
    explicit ActiveScope(Runtime* rt);
    ~ActiveScope();
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    Runtime* saved_;
};

// Turns the exception being handled into the record's error text; answers 0.
int caught(Runtime& rt);

// Runs `body` (answering int) with the context current; a null context answers 0.
template <typename Body>
int entry(hvmod_context* ctx, Body&& body) {
    if (!ctx) return 0;
    ActiveScope scope(&ctx->runtime);
    try {
        return body(ctx->runtime);
    } catch (...) {
        return caught(ctx->runtime);
    }
}

}  // namespace HolvanMod
