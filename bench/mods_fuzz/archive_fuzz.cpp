// libFuzzer target: the mod archive's ZIP reader and DEFLATE decoder on arbitrary bytes. The input
// is read as an archive, each entry's data is inflated at its declared size (capped), and the
// whole input is inflated as one raw stream too. Any crash, hang or sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/mods/mod_archive.h"

namespace {

constexpr std::size_t kCap = 1 << 20; // keeps one input's output small

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "archive_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> archive(data, data + size);
    std::vector<VessikV4::ZipEntry> entries;
    std::string error;
    std::vector<std::uint8_t> out;
    if (VessikV4::parse_zip(archive, entries, &error)) {
        if (entries.size() > VessikV4::kZipMaxEntries) broken("too many entries accepted");
        for (const VessikV4::ZipEntry& e : entries) {
            if (e.name.empty() || e.name.find('\\') != std::string::npos) broken("unsafe name accepted");
            const std::uint64_t at = e.local_header_offset;
            if (e.method != 8 || at + 30 > size) continue;
            const std::uint64_t start = at + 30 + (data[at + 26] | (data[at + 27] << 8)) + (data[at + 28] | (data[at + 29] << 8));
            if (start + e.compressed_size > size) continue;
            const std::size_t expected = e.uncompressed_size < kCap ? e.uncompressed_size : kCap;
            if (VessikV4::inflate_deflate(data + start, e.compressed_size, expected, out) && out.size() != expected)
                broken("inflate accepted the wrong size");
        }
    } else if (error.empty()) {
        broken("refusal without a text");
    }
    if (VessikV4::inflate_deflate(data, size, size * 4 < kCap ? size * 4 : kCap, out) && out.size() > kCap)
        broken("output past the expected size");
    return 0;
}
