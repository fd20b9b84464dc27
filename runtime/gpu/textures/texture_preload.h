// texture_preload.h — the job runner that both texture-pack layouts preload their images with.
//
// It runs `count` jobs on up to `threads` threads, the calling thread included, never more than the
// machine's hardware threads (none reported: the calling thread alone). An exception escaping a job
// is caught and counted. Returns when every job has run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace psx_texpreload {

// The number of jobs that ended in an exception.
int run(uint64_t count, uint32_t threads, const std::function<void(uint64_t)>& job);

}  // namespace psx_texpreload
