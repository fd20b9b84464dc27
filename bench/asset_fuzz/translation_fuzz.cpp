// libFuzzer target: any text as a translation table (a TOML file in the translations folder), loaded
// for a language, then asked for its summary and its lists. The input's first NUL byte ends the
// table; what follows is the language's name. Nothing may crash, hang or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/ui/text_xlate.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = fs::temp_directory_path() / ("xlate-fuzz-" + std::to_string(::getpid()));
    static const fs::path empty = root / "empty";
    fs::create_directories(root / "translations");
    fs::create_directories(empty);
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    std::ofstream(root / "translations/table.toml", std::ios::binary | std::ios::trunc) << all.substr(0, nul);
    const std::string lang = nul == std::string::npos ? "en" : all.substr(nul + 1, 16);
    text_xlate_init(root.c_str(), lang.c_str());
    char buf[4096];
    for (const char* cmd : {static_cast<const char*>(nullptr), "vpatch", "glyph", "todo"})
        text_xlate_debug_json(cmd, buf, sizeof buf);
    text_xlate_init(empty.c_str(), "en");  // nothing loaded between inputs
    return 0;
}
