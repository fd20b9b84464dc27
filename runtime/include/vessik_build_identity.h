// vessik_build_identity.h — which source revision this program was built from.
//
// Written at every build (cmake/BuildIdentity.cmake), so the texts always match the program.
// Callers: start-up (the identity line), the last-run report (the build member), and whatever
// mixes the identity into a session identity. Texts are static and never change while running.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The short source revision, or "unknown" when the tree was not a git checkout.
const char* vessik_build_revision(void);
// 64 lower-case hexadecimal digits (256 bits), the same for every build of one revision.
const char* vessik_build_identity(void);

#ifdef __cplusplus
}
#endif
