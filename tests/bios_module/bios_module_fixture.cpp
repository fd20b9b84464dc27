// A BIOS module reduced to its exports, for the loader's tests. Built once per variant
// (tests/bios_module/CMakeLists.txt), each -D changing one answer:
//   BM_ABI=n             psx_bios_module_abi answers n instead of 3
//   BM_HASH=n            psx_bios_module_codegen_hash answers n instead of the host's
//   BM_INIT_REFUSES      psx_bios_module_init answers 0
//   BM_NO_DISPATCH_CALL  the backend lacks its dispatch_call
//   BM_NO_BACKEND_EXPORT psx_bios_module_backend is missing
//   BM_SCPH5501          the image record is the SCPH-5501 row's (CRC-32 and label), not SCPH-1001's
// The backend describes a 512 KiB image and does nothing when
// dispatched: these tests load modules, they never run guest code. The extra export
// bios_fixture_init_args tells a test what the initialisation received.
#include <cstring>

#include "overlay_codegen_hash.h"
#include "psx_bios_backend.h"
#include "psx_bios_host_services.h"
#include "psx_overlay_callbacks.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef BM_ABI
#define BM_ABI PSX_BIOS_MODULE_ABI_VERSION
#endif
#ifdef BM_SCPH5501
#define BM_CRC 0x8D8CB7E4u
#define BM_LABEL "SCPH-5501"
#else
#define BM_CRC 0x37157331u
#define BM_LABEL "SCPH-1001"
#endif
#ifndef BM_HASH
#define BM_HASH PSX_OVERLAY_CODEGEN_HASH
#endif

namespace {

const OverlayCallbacks* s_callbacks = nullptr;
BiosHostServices s_services;
int s_inits = 0;

void fixture_dispatch(CPUState*, uint32_t) {}
[[maybe_unused]] uintptr_t fixture_dispatch_call(CPUState*, uint32_t, uint32_t) { return 0; }

const PsxBiosImage kImage = {0x500, 0x8000, 0x10000, 0, 0, 524288u, BM_CRC, 0, "", BM_LABEL, 0, 0};
#ifdef BM_NO_DISPATCH_CALL
const PsxBiosBackend kBackend = {&kImage, fixture_dispatch, nullptr, nullptr, 0, 0, nullptr, 0, 0};
#else
const PsxBiosBackend kBackend = {&kImage, fixture_dispatch, fixture_dispatch_call, nullptr, 0, 0, nullptr, 0, 0};
#endif

}  // namespace

EXPORT int psx_bios_module_abi(void) { return BM_ABI; }
EXPORT uint32_t psx_bios_module_codegen_hash(void) { return BM_HASH; }
EXPORT int psx_bios_module_init(const OverlayCallbacks* callbacks, const BiosHostServices* services) {
    s_callbacks = callbacks;
    std::memcpy(&s_services, services, sizeof s_services);  // the record lives only for the call
    ++s_inits;
#ifdef BM_INIT_REFUSES
    return 0;
#else
    return 1;
#endif
}
#ifndef BM_NO_BACKEND_EXPORT
EXPORT const PsxBiosBackend* psx_bios_module_backend(void) { return &kBackend; }
#endif
EXPORT int bios_fixture_init_args(const OverlayCallbacks** callbacks, BiosHostServices* services) {
    *callbacks = s_callbacks;
    *services = s_services;
    return s_inits;
}
