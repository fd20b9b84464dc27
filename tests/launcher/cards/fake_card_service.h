// fake_card_service.h — a card service the manager tests script: each slot reports the snapshot
// the test sets, every request is recorded, and `run` answers as the test says (a failure with its
// message, or success after an optional change of the snapshots). One instance at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/capi/launcher_card_capi.h"

struct FakeCardSlot {
    std::string path, unavailable, error;
    HolvanCardSnapshot snap{};
    std::vector<HolvanCardEntry> entries;
    std::vector<std::string> texts;  // storage of the entries' texts
    // A loaded, formatted, supported, writable card with `saves` one-block saves "SAVE<i>".
    void card(const std::string& p, int saves, uint64_t revision = 1);
    void sync();  // points the snapshot at the storage
};

struct FakeRequest {
    HolvanCardRequest r;
    std::string path;
};

struct FakeCardService {
    FakeCardService();
    ~FakeCardService();
    HolvanCardService table{};
    FakeCardSlot slots[2];
    std::vector<FakeRequest> requests;
    bool create_fails = false;
    bool null_snapshots = false;
    std::string fail_with;  // non-empty: the next runs fail with it
    bool fail_empty = false;
    // Runs after a request succeeds (before the manager's refresh); may change the slots.
    std::function<void(const HolvanCardRequest&, FakeCardSlot*)> on_run;
    std::string backups[2];
    int destroyed = 0;
    // The ops recorded, in order.
    std::vector<int> ops() const;
};
