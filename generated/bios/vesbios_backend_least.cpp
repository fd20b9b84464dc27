// vesbios_backend_least.cpp — LEAST FORM of the built-in BIOS backend record (see vesbios.h).
#include "generated/bios/vesbios.h"

#include "runtime/core/dispatcher.h"
#include "runtime/native/bios_registry.h"

namespace {
const PsxBiosImage kVesBiosImage = {
    0, 0, 0,     // no kernel layout known
    0,           // no shell entry: no boot skip
    0,           // no DeliverEvent anchor: no kernel-call HLE
    512 * 1024,  // image size
    0, 0,        // CRC-32 and word sum are not fixed until the BIOS is built
    "", "VESBIOS",
    1,  // compiled into the executable
    0,
};
}  // namespace

extern "C" {
const PsxBiosBackend VesBIOS_backend = {
    &kVesBiosImage, VesBIOS_psx_dispatch, VesBIOS_psx_dispatch_call, nullptr, 0, 0, nullptr, 0, 0,
};
}

namespace {
// The built-in backend registers itself before main, as every backend compiled into the program.
const bool s_registered = psx_bios_register(&VesBIOS_backend) != 0;
}  // namespace
