// libFuzzer target: any byte string through the PS-X EXE parser, its validation, the analysis
// guard decoder and the static-analysis bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/config/ps1_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    auto exe = Vessik::PS1ExeParser::parse_buffer(bytes, error);
    if (!exe) return 0;
    exe->validate(error);
    Vessik::decode_analysis_guard_bytes(exe->header, exe->header.text_size());
    // A bound taken from the data's last word, and the two the loader derives.
    uint32_t bound = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) bound |= uint32_t{data[size - 1 - i]} << (8 * i);
    for (uint32_t b : {bound, exe->header.text_size(), (exe->header.text_size() + 0xFFFu) & ~0xFFFu}) {
        Vessik::PS1Executable copy = *exe;
        Vessik::apply_static_analysis_bound(copy, b, error);
    }
    return 0;
}
