// libFuzzer target: any text as input.ini, the gamepad mapping file, loaded the way start-up loads
// it (with the keyboard bindings of the same folder). Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/config_fuzz/fuzz_files.h"
#include "runtime/host/input_devices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz_files::write("input/input.ini", std::string(reinterpret_cast<const char*>(data), size));
    load_input_config_in(file.parent_path().string());
    parse_source_list(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
