// host_executable_identity.h — the SHA-256 of the running executable's file.
//
// Peers of a qualified host profile must run the same program; start-up puts this digest in the
// host capability record. Computed once per process (success or failure is kept and never
// retried); any thread.
#pragma once

#include <cstdint>

extern "C" {

// 1 and the digest; 0 (output untouched) for a null output or when the file could not be hashed.
int psx_running_executable_sha256(uint8_t out[32]);

}  // extern "C"
