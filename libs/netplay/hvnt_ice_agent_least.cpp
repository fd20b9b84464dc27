// hvnt_ice_agent_least.cpp — LEAST FORM of the built-in ICE agent implementation.
//
// The real agent runs its checks on libjuice, which this build does not link yet. Until it is
// written, this stand-in makes no agents: every create is refused with a line on standard error,
// so ICE starts fail cleanly (-1) and callers keep to the LAN links. Agents from an implementation
// installed with `hvnt_ice_agent_use_ops` are unaffected. The real implementation replaces this
// file and deletes it.
#include <cstdio>

#include "libs/netplay/hvnt_ice_agent.h"

namespace {

HvntIceAgent* refuse_create(const HvntIceConfig*, HvntIceEmitFn, void*) {
    std::fprintf(stderr, "hvnt_ice: this build has no ICE agent yet — ICE links cannot be made\n");
    std::fflush(stderr);
    return nullptr;
}

// Only `create` is ever called: an implementation that makes no agents gets no other call.
const HvntIceAgentOps kLeastOps = {refuse_create, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr};

}  // namespace

extern "C" const HvntIceAgentOps* hvnt_ice_agent_builtin_ops(void) { return &kLeastOps; }
