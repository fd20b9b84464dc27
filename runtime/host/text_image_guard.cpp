// text_image_guard.cpp — text image guard arming (see text_image_guard.h).
#include "runtime/host/text_image_guard.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/inert_stubs.h"
#include "runtime/core/memory.h"
#include "runtime/devices/disc_boot_image.h"
#include "runtime/native/game_code.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace {

constexpr std::streamoff kHeaderBytes = 2048;

// The registered reference image: guest memory keeps using it, so it lives as long as the process
// (or until the next arming replaces it).
std::vector<uint8_t> s_text_image;

bool read_local_image(const std::string& path, std::vector<uint8_t>& out) {
    std::error_code ec;
    const fs::path p = platform_path_from_utf8(path);
    if (!fs::is_regular_file(fs::status(p, ec))) return false;
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= kHeaderBytes || size > kHeaderBytes + std::streamoff(g_psx_ram_size)) return false;
    out.resize(size_t(size - kHeaderBytes));
    in.seekg(kHeaderBytes);
    return bool(in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size())));
}

void register_image(std::vector<uint8_t>&& bytes, uint32_t physical) {
    s_text_image = std::move(bytes);
    dirty_ram_register_text_image(physical, s_text_image.data(), uint32_t(s_text_image.size()));
    // The game's compiled functions run only where this reference holds what they were made from.
    psx_game_code_note_reference(s_text_image.data(), physical, uint32_t(s_text_image.size()));
}

}  // namespace

uint32_t note_text_source_image(const uint8_t* image, uint32_t physical_address, uint32_t size, const char* label) {
    uint32_t pages = 0, base = 0, span = 0;
    // This build is generated without per-page checksums of its source executable: the query
    // answers none, so there is nothing to compare the image with.
    if (!image || !size || !label || !psx_game_source_page_crc32(&pages, &base, &span) || pages == 0) return 0;
    (void)physical_address;
    return 0;
}

void arm_text_image_guard(const std::string& local_exe_path, uint32_t text_address, const std::string& disc_path) {
    uint32_t disc_size = 0;
    std::string disc_name;
    uint8_t* disc_image =
        disc_path.empty() ? nullptr : psx_read_disc_boot_image(local_exe_path, disc_path, &disc_size, &disc_name);
    const uint32_t physical = text_address & 0x1FFFFFFFu;
    // Whichever reference is armed, the player hears whether the disc boots the executable the
    // game's code was made from.
    struct DiscCheck {
        const uint8_t* image;
        uint32_t size;
        const std::string& name;
        ~DiscCheck() { psx_game_code_note_disc_executable(image, size, name.c_str()); }
    };
    const std::vector<uint8_t> disc_copy = disc_image ? std::vector<uint8_t>(disc_image, disc_image + disc_size)
                                                      : std::vector<uint8_t>();
    const DiscCheck check{disc_copy.empty() ? nullptr : disc_copy.data(), uint32_t(disc_copy.size()), disc_name};
    if (!local_exe_path.empty()) {
        std::vector<uint8_t> local;
        if (read_local_image(local_exe_path, local)) {
            const uint32_t count = uint32_t(local.size());
            register_image(std::move(local), physical);
            std::printf("vessik: text image guard armed (0x%08X..0x%08X, local EXE)\n", text_address,
                        text_address + count);
            if (disc_image)
                note_text_source_image(disc_image, physical, disc_size, "mounted disc's boot executable");
            else
                note_text_source_image(s_text_image.data(), physical, count, "local boot executable");
            std::free(disc_image);
            return;
        }
    }
    if (disc_image) {
        register_image(std::vector<uint8_t>(disc_image, disc_image + disc_size), physical);
        std::free(disc_image);
        std::printf("vessik: text image guard armed (0x%08X..0x%08X, disc %s)\n", text_address, text_address + disc_size,
                    disc_name.c_str());
        note_text_source_image(s_text_image.data(), physical, disc_size, "mounted disc's boot executable");
        return;
    }
    std::printf("vessik: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 no statically "
                "compiled game function will run; the game's own code is interpreted\n");
}
