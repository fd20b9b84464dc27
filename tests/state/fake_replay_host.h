// fake_replay_host.h — a replay host for the session and front-end tests: a RAM the test changes, a
// cycle counter, digests, an anchor that arrives when the test says, code units and events, and
// every on-screen text, capture schedule and exit recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/state/replay_session.h"

namespace fake_replay {

struct Host {
    ReplayIdentity identity{};
    int identity_ok = 1;
    int at_power_on = 1;
    int can_record = 1;
    std::string contract_reason;  // non-empty: the contract refuses
    uint64_t profile = 0x10;
    // The anchor: 0 pending, -1 failed, 1 ready with `anchor`.
    int anchor_result = 1;
    std::vector<uint8_t> anchor = {7, 7, 7};
    int anchor_requests = 0;
    int load_result = 1;  // what take_load_result answers after a load
    std::vector<std::vector<uint8_t>> loads;
    std::vector<uint8_t> ram = std::vector<uint8_t>(2097152, 0);
    uint64_t cycle = 1000;
    uint32_t digest[4] = {1, 2, 3, 4};
    int digest_ok = 1;
    int ram_reads = 0;
    bool ram_present = true;  // false: no RAM to checkpoint
    std::string settings = "cd_speed=1\n", product = "codegen=00000000\nplatform=linux-x64\n";
    std::string unswitched;  // what settings_apply lists
    int settings_applied = 0, settings_restored = 0;
    int cards_installed = 0, cards_restored = 0, cards_install_ok = 1;
    std::string code_set;  // unit lines
    std::map<std::string, int> units;  // unit -> code_unit answer
    ReplayCodeObserver observer = nullptr;
    int admitting = 0, schedule = 0;
    int fast_forward = 0;
    std::string boot_path;
    std::vector<std::string> osd;
    std::vector<std::pair<int, std::string>> exits;

    bool shown(const std::string& text) const;
};

Host& host();
// Fresh values, the record installed, the front end and the session reset.
void install();

}  // namespace fake_replay
