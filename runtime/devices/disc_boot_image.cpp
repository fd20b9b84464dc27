// disc_boot_image.cpp — the boot executable from the disc (see disc_boot_image.h).
#include "runtime/devices/disc_boot_image.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/config/ps1_exe.h"
#include "runtime/core/memory.h"
#include "runtime/devices/image_reader.h"

namespace {

// Finds an executable on a disc image by trying a list of names, then returns either its contents
// after the 2048-byte header or a few fields of that header. Names derived from a local path come
// first, then the one SYSTEM.CNF gives, and the first that names a file wins. Both entry points
// open their own reader for the call, so no state lasts between calls.
constexpr uint32_t kHeaderBytes = 2048;
constexpr size_t kMaxBootPath = 65;

std::string last_component(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::vector<std::string> candidate_names(holvan_image::ImageReader& reader, const std::string& local) {
    std::vector<std::string> names;
    if (!local.empty()) {
        const std::string file = last_component(local);
        names.push_back(file);
        const size_t sep = local.find_last_of("/\\");
        if (sep != std::string::npos && sep != 0) {
            const std::string folder = last_component(local.substr(0, sep));
            if (!folder.empty()) names.push_back(folder + "/" + file);
        }
    }
    std::vector<uint8_t> cnf(2048, 0);
    const uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf.data(), 2047);
    if (got == 0) return names;
    const std::string text(reinterpret_cast<const char*>(cnf.data()), size_t(got));
    // Lowering keeps the length, so an offset found in this copy is also valid in the original
    // text, from which the path is taken with its letter case kept.
    std::string lowered = text;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    size_t at = lowered.find("cdrom:");
    if (at == std::string::npos) return names;
    at += 6;
    while (at < text.size() && (text[at] == '/' || text[at] == '\\')) ++at;
    std::string path;
    // Stops at blanks, line ends, a zero byte or the ";" before a version number, and cuts a
    // longer path at 65 characters. "cdrom:\EXE\MAIN.EXE;1" yields "EXE/MAIN.EXE", and the bare
    // "MAIN.EXE" is then added as a fallback.
    for (; at < text.size() && path.size() < kMaxBootPath; ++at) {
        const char c = text[at];
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        path += c == '\\' ? '/' : c;
    }
    if (!path.empty()) {
        names.push_back(path);
        if (path.find('/') != std::string::npos) names.push_back(last_component(path));
    }
    return names;
}

// The disc's boot executable: its directory entry and the name it was found under; false when the
// disc holds none of the candidate names.
bool find_boot_file(holvan_image::ImageReader& reader, const std::string& local_exe_path,
                    holvan_image::ISOFileEntry* entry, std::string* chosen) {
    for (const std::string& name : candidate_names(reader, local_exe_path)) {
        if (name.empty()) continue;
        holvan_image::ISOFileEntry e;
        // A directory with a matching name is passed over, so later candidates still get their
        // turn.
        if (reader.FindFile(name, e) && !e.is_directory) {
            *entry = e;
            *chosen = name;
            return true;
        }
    }
    return false;
}

}  // namespace

// The result is a malloc block that the caller owns and releases with free. On failure it is null
// and neither output is written; either output pointer may be null.
uint8_t* psx_read_disc_boot_image(const std::string& local_exe_path, const std::string& disc_path,
                                  uint32_t* out_size, std::string* out_name) {
    if (disc_path.empty()) return nullptr;
    holvan_image::ImageReader reader;
    if (!reader.Open(disc_path)) return nullptr;
    holvan_image::ISOFileEntry entry;
    std::string chosen;
    if (!find_boot_file(reader, local_exe_path, &entry, &chosen) || entry.size <= kHeaderBytes) return nullptr;
    // The size comes from the disc's directory record: an executable never exceeds its header plus
    // the installed RAM, so a larger claim is refused before anything is allocated.
    if (uint64_t(entry.size) > uint64_t(kHeaderBytes) + g_psx_ram_size) return nullptr;
    uint8_t* whole = static_cast<uint8_t*>(std::malloc(entry.size));
    if (!whole) return nullptr;
    const uint64_t got = reader.ReadFile(entry, 0, whole, entry.size);
    if (got <= kHeaderBytes) {
        std::free(whole);
        return nullptr;
    }
    // Sized by what was read, not by the directory's claim: 3000 bytes read of a 4096-byte entry
    // give a 952-byte body. The check above keeps this subtraction from wrapping or giving zero.
    const uint32_t body = uint32_t(got - kHeaderBytes);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(body));
    if (!out) {
        std::free(whole);
        return nullptr;
    }
    std::memcpy(out, whole + kHeaderBytes, body);
    std::free(whole);
    if (out_size) *out_size = body;
    if (out_name) *out_name = chosen;
    return out;
}

// Passes no local path, so only SYSTEM.CNF can name the executable. Needs the full 2048-byte
// header and a successful validation, and leaves `*out` untouched on every failure.
bool psx_read_disc_boot_entry(const std::string& disc_path, PsxDiscBootEntry* out) {
    if (disc_path.empty() || !out) return false;
    holvan_image::ImageReader reader;
    if (!reader.Open(disc_path)) return false;
    holvan_image::ISOFileEntry entry;
    std::string chosen;
    if (!find_boot_file(reader, "", &entry, &chosen) || entry.size <= kHeaderBytes) return false;
    Vessik::PS1ExeHeader header;
    if (reader.ReadFile(entry, 0, header.bytes.data(), kHeaderBytes) != kHeaderBytes) return false;
    std::string error;
    if (!Vessik::PS1ExeParser::validate_header(header, error)) return false;
    out->entry_pc = header.initial_pc();
    out->load_address = header.load_address();
    out->text_size = header.text_size();
    out->name = chosen;
    return true;
}
