// libFuzzer target: any text as the mods root's state.toml, read into the saved selection, asked the
// catalog's questions about it, written back and read again. Nothing may crash, hang or leak; what
// the writer writes must read back to the same selection.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "runtime/mods/mod_package_manager.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = fs::temp_directory_path() / ("catalog-state-fuzz-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    std::ofstream(root / "state.toml", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    VessikV4::ModPackageManager m(root);
    std::string error;
    if (!m.load_state(&error)) return 0;
    m.dormant_selections();
    for (const auto& [id, selection] : m.selections) {
        m.feature_enabled(id, "main");
        m.quick_visible(id, "main");
        m.feature_option_value(id, "main", "level");
    }
    m.effective_selections();
    if (!m.save_state(&error)) std::abort();
    VessikV4::ModPackageManager again(root);
    if (!again.load_state(&error)) std::abort();  // the writer wrote what it cannot read
    if (again.selections.size() != m.selections.size()) std::abort();
    return 0;
}
