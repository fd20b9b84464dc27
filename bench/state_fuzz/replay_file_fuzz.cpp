// libFuzzer target: any bytes as a replay file, read with every check into a step array of the
// player's size. Nothing may crash, hang or leak; a file the reader takes must describe itself
// consistently (its steps cover its frames, its located payloads lie inside it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/state/replay_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::tmpfile();
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    static std::vector<ReplayStep> steps(65536);
    static ReplayFileInfo info;
    const char* bad = replay_file_read(f, &info, steps.data(), uint32_t(steps.size()));
    std::fclose(f);
    if (bad) return 0;
    uint64_t frames = 0;
    for (uint32_t i = 0; i < info.step_count; ++i) frames += steps[i].run;
    if (frames != info.frame_count) std::abort();
    if (info.anchor_present && uint64_t(info.anchor_offset) + info.anchor_length > size) std::abort();
    if (uint64_t(info.code_log_offset) + info.code_log_length > size) std::abort();
    if (uint64_t(info.digest_offset) + 20ull * info.digest_count > size) std::abort();
    return 0;
}
