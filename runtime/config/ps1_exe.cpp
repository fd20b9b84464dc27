// PS-X EXE parser (see ps1_exe.h).
#include "runtime/config/ps1_exe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "runtime/config/host_paths.h"
#include "vessik_byte_order.h"

namespace Vessik {
namespace {

constexpr uint32_t k_ram_window = 0x800000; // 8 MiB main-RAM window of each segment
constexpr uint32_t k_physical_mask = 0x1FFFFFFF;
constexpr uint32_t k_segment_mask = 0xE0000000;
constexpr uint64_t k_guard_magic = 0x314452474B535356ull; // "VSSKGRD1" read as a little-endian u64
constexpr uint32_t k_max_guard_bytes = 4096;
constexpr uint32_t k_page = 4096;

// The top three bits choose the segment and the mask requires a physical address below 0x800000.
// So 0x80010000 passes (segment 4, no masked bit set), while 0x1F800000 fails although its segment
// is 0.
bool in_main_ram(uint32_t addr) {
    const uint32_t seg = addr >> 29;
    return (seg == 0 || seg == 4 || seg == 5) && (addr & 0x1F800000u) == 0;
}

const char* segment_name(uint32_t addr) {
    switch (addr >> 29) {
    case 0: return "KUSEG";
    case 4: return "KSEG0";
    case 5: return "KSEG1";
    default: return "unmapped";
    }
}

// The sum is formed in 64 bits so that a value near the top of the 32-bit range cannot wrap before
// masking. For example, 0x1801 becomes 0x2000 and 0x2000 stays as it is.
uint32_t round_up_page(uint32_t v) { return static_cast<uint32_t>((uint64_t{v} + k_page - 1) & ~uint64_t{k_page - 1}); }

// The magic as text, up to its first NUL.
std::string magic_text(const PS1ExeHeader& h) {
    const char* p = reinterpret_cast<const char*>(h.bytes.data());
    // The stored magic need not be terminated, so the scan stops after 8 bytes at the latest.
    return std::string(p, strnlen(p, 8));
}

} // namespace

uint32_t PS1ExeHeader::u32_at(size_t offset) const {
    return vessik_le32(&bytes[offset]);
}

void PS1ExeHeader::set_u32(size_t offset, uint32_t value) {
    // Writes the low byte first, whatever the host's byte order, to match what u32_at reads.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A true result does not mean that the error text is empty, since the entry point warning at the
// end is left there. The checks build on each other, and the arithmetic in the later ones relies
// on the ranges proved by the earlier ones.
bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
    error.clear();
    if (std::memcmp(h.bytes.data(), "PS-X EXE", 8) != 0) {
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", magic_text(h));
        return false;
    }
    const uint32_t load = h.load_address();
    const uint32_t size = h.text_size();
    const uint32_t pc = h.initial_pc();
    if (!in_main_ram(load)) {
        error = fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
                            load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    // This limit must hold before the sum below is formed: with both terms at most 0x800000, the
    // 32-bit addition cannot wrap.
    if (size > k_ram_window) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
        return false;
    }
    // A region may end exactly at the window's end. Load 0x80010000 with size 0x7F0000 gives
    // 0x800000 and passes; one byte more is refused.
    if ((load & k_physical_mask) + size > k_ram_window) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load, load + size,
                            (load & k_segment_mask) + k_ram_window);
        return false;
    }
    if (!in_main_ram(pc)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", pc);
        return false;
    }
    // The range test below compares full addresses, which means something only when both carry the
    // same segment bits.
    if ((pc >> 29) != (load >> 29)) {
        error = fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
                            "an image has one link segment",
                            pc, segment_name(pc), load, segment_name(load));
        return false;
    }
    const uint32_t end = load + size;
    // The range is half-open, so an entry point equal to the end already draws the warning, but
    // the header is still accepted.
    if (pc < load || pc >= end) {
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may "
                            "indicate overlay-based loading.",
                            pc, load, end);
    }
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    const uint32_t load = header.load_address();
    const uint32_t size = header.text_size();
    // The BSS test further down indexes the payload by address difference, which stays in bounds
    // only because the length equals the header's size.
    if (payload.size() != size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size, payload.size());
        return false;
    }
    const uint32_t bss = header.bss_address();
    const uint32_t bss_size = header.bss_size();
    // Segment bits are dropped, so a BSS address given in KUSEG compares correctly with a text
    // loaded through KSEG0.
    const uint32_t bss_start = bss & k_physical_mask;
    const uint32_t text_start = load & k_physical_mask;
    const uint32_t text_end = (load + size) & k_physical_mask;
    // A BSS that starts at or after the end of the text shares no byte with it, so there is
    // nothing left to compare.
    if (bss_size == 0 || bss_start >= text_end) return true;
    if (bss_start < text_start) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss,
                            bss + bss_size, load, load + size);
        return false;
    }
    // Here the BSS starts inside the text, so the offset lies within the payload. With text at
    // 0x10000 and BSS at 0x10800, the scan starts at payload byte 0x800.
    const auto tail = payload.begin() + (bss_start - text_start);
    if (std::any_of(tail, payload.end(), [](uint8_t b) { return b != 0; })) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})", bss,
                            bss + bss_size, load, load + size);
        return false;
    }
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& data, std::string& error) {
    error.clear();
    // Ensures that the full header can be copied below before any field is read from it.
    if (data.size() < k_min_file_size) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", data.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::copy_n(data.begin(), PS1ExeHeader::k_size, exe.header.bytes.begin());
    if (!validate_header(exe.header, error)) return std::nullopt;

    const uint32_t size = exe.header.text_size();
    const size_t total = PS1ExeHeader::k_size + size;
    // The size in the header is already capped at 8 MiB by the header check, so this sum stays
    // small; a file shorter than declared is refused, a longer one is only trimmed.
    if (data.size() < total) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", total, size,
                            data.size());
        return std::nullopt;
    }
    if (data.size() > total) {
        const std::string line = fmt::format(
            "vessik: PS-X EXE is {} bytes on disc; header declares {} (2048 + {}). Using the header-declared "
            "program length and ignoring {} trailing bytes.\n",
            data.size(), total, size, data.size() - total);
        std::fputs(line.c_str(), stderr);
    }
    exe.payload.assign(data.begin() + PS1ExeHeader::k_size, data.begin() + static_cast<std::ptrdiff_t>(total));
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, size);
    // This runs the header checks a second time, which clears the error text and writes any entry
    // point warning again, so the warning survives to the caller.
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string& error) {
    error.clear();
    std::error_code ec;
    // A folder opens as a stream on some systems; it is no file to read.
    const bool folder = std::filesystem::is_directory(path, ec);
    std::ifstream in;
    // Opening at the end lets tellg report the length; the seek back to 0 below is then needed
    // before reading.
    if (!folder) in.open(path, std::ios::binary | std::ios::ate);
    if (folder || !in) {
        error = fmt::format("Failed to open file: {}", psx_path::utf8(path));
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    // A failed tellg yields -1, which this test also catches before the value is used as a vector
    // size.
    if (size < static_cast<std::streamoff>(k_min_file_size)) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", static_cast<long long>(size));
        return std::nullopt;
    }
    in.seekg(0);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(data.data()), size)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(data, error);
}

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size) {
    // The two little-endian words are joined with the first one as the low half, which matches the
    // byte order of the constant.
    const uint64_t magic = uint64_t{header.u32_at(PS1ExeHeader::k_off_guard_magic)} |
                           uint64_t{header.u32_at(PS1ExeHeader::k_off_guard_magic + 4)} << 32;
    if (magic != k_guard_magic) return 0;
    const uint32_t g = header.u32_at(PS1ExeHeader::k_off_guard_size);
    if (g == 0 || g > k_max_guard_bytes || g % 4 != 0) return 0;
    // Text of 4096 bytes with a guard of 4096 is refused and yields 0, while 4100 bytes of text is
    // just enough.
    if (uint64_t{text_size} < uint64_t{g} + 4) return 0;
    return g;
}

bool apply_static_analysis_bound(PS1Executable& exe, uint32_t bound, std::string& error) {
    const uint32_t load = exe.header.load_address();
    const uint32_t size = exe.header.text_size();
    const uint32_t pc = exe.header.initial_pc();
    if (bound == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (bound % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", bound);
        return false;
    }
    if (uint64_t{load & k_physical_mask} + bound > k_ram_window) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", bound);
        return false;
    }
    // Taking the smaller of bound and size keeps the entry point inside text that is really
    // present, even when the bound is the page-rounded reservation.
    if (pc < load || uint64_t{pc} >= uint64_t{load} + std::min(bound, size)) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", bound, pc);
        return false;
    }
    if (bound > size) {
        // For a size of 0x1800 the only larger bound accepted is 0x2000, and it changes neither
        // header nor payload.
        if (bound == round_up_page(size)) return true;
        error = fmt::format(
            "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded reservation",
            bound, size);
        return false;
    }
    if (bound == size) return true;
    if (bound % k_page != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", bound);
        return false;
    }
    if (exe.payload.size() != size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.payload.size(),
                            size);
        return false;
    }
    // Every refusal lies above this line. Header size and payload length must change together, or
    // a later validate would report a mismatch. The guard sat at the end of the old text, which
    // has just been cut off, so its count goes to 0.
    exe.header.set_u32(PS1ExeHeader::k_off_text_size, bound);
    exe.payload.resize(bound);
    exe.analysis_guard_bytes = 0;
    return true;
}

} // namespace Vessik
