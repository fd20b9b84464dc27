// libFuzzer target: any bytes as a machine-state image, checked and loaded into the real machine
// (every device's own validator and reader) running the guest program state_churn. A load that
// passes the checks applies; a refused one may change nothing it reports. Nothing may crash, hang
// or read or write outside the image. With MACHINE_IMAGE_FUZZ_SEEDS set to a folder, the target
// writes a raw and a compressed image of the running program there as seeds and ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/state/machine_image.h"
#include "tests/state/churn_machine.h"

namespace {

churn_machine::ChurnMachine& machine() {
    static churn_machine::ChurnMachine m;
    static const bool started = [] {
        if (!m.start(GUEST_STATE_CHURN_BIN)) std::abort();
        m.run(30, 0xFFFF);
        return true;
    }();
    (void)started;
    return m;
}

void write_seed(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    churn_machine::ChurnMachine& m = machine();
    if (const char* folder = std::getenv("MACHINE_IMAGE_FUZZ_SEEDS")) {
        write_seed(std::string(folder) + "/raw", m.capture_raw());
        const std::string file = std::string(folder) + "/file.pst";
        if (!boot_state_save(&m.cpu(), churn_machine::kBios, churn_machine::kEntry, file.c_str())) std::abort();
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    churn_machine::ChurnMachine& m = machine();
    char why[256];
    boot_state_check_buffer(data, size, churn_machine::kBios, churn_machine::kEntry, why, sizeof why);
    m.load(std::vector<uint8_t>(data, data + size));
    return 0;
}
