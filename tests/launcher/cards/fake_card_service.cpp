// fake_card_service.cpp — the scripted card service of fake_card_service.h.
#include "tests/launcher/cards/fake_card_service.h"

#include <cstdio>
#include <cstring>

namespace {
// Answers each service call from fields a test sets. The table's callbacks capture nothing and
// ignore the context argument, so they reach the fake through this one pointer, set by the
// constructor and cleared by the destructor. Asking for a card syncs its slot first, so a test may
// edit a slot's strings and vectors between calls. A run is recorded before its outcome is chosen,
// so failed runs are in the list too.
FakeCardService* g_fake;
}

void FakeCardSlot::card(const std::string& p, int saves, uint64_t revision) {
    path = p;
    snap = HolvanCardSnapshot{};
    snap.loaded = snap.formatted = snap.supported = snap.writable = 1;
    snap.revision = revision;
    snap.free_blocks = uint32_t(15 - saves);
    // The low `saves` bits are set: 3 saves give 0x0007 and 12 free blocks. The sum holds for 0 to
    // 15 saves.
    snap.used_mask = uint16_t((1u << saves) - 1);
    entries.assign(size_t(saves), HolvanCardEntry{});
    texts.clear();
    for (int i = 0; i < saves; ++i) {
        texts.push_back("SAVE" + std::to_string(i));
        texts.push_back("Save number " + std::to_string(i));
    }
    for (int i = 0; i < saves; ++i) {
        entries[size_t(i)].block_count = 1;
        entries[size_t(i)].bytes = 8192;
    }
    // Comes last because growing `texts` can move its strings and leave earlier c_str() pointers
    // dangling.
    sync();
}

void FakeCardSlot::sync() {
    snap.path = path.c_str();
    snap.unavailable = unavailable.c_str();
    snap.error = error.c_str();
    for (size_t i = 0; i < entries.size(); ++i) {
        HolvanCardEntry& e = entries[i];
        // Entry i owns texts 2i and 2i+1; an entry lacking either gets empty strings, never null.
        const bool named = 2 * i + 1 < texts.size();
        e.file = named ? texts[2 * i].c_str() : "";
        e.title = named ? texts[2 * i + 1].c_str() : "";
        e.region = e.game_id = e.raw_title = "";
    }
    snap.entry_count = entries.size();
    snap.entries = entries.empty() ? nullptr : entries.data();
}

FakeCardService::FakeCardService() {
    g_fake = this;
    table.version = 1;
    table.create = []() -> void* { return g_fake->create_fails ? nullptr : g_fake; };
    table.destroy = [](void*) { ++g_fake->destroyed; };
    table.card = [](void*, int slot) -> const HolvanCardSnapshot* {
        if (g_fake->null_snapshots || slot < 0 || slot > 1) return nullptr;
        g_fake->slots[slot].sync();
        return &g_fake->slots[slot].snap;
    };
    table.run = [](void*, const HolvanCardRequest* r, char* error, int size) -> int {
        // The path is copied, with null stored as "", and the pointer is then dropped so that no
        // record outlives the caller's string.
        g_fake->requests.push_back({*r, r->path ? r->path : ""});
        g_fake->requests.back().r.path = nullptr;
        // `fail_empty` makes a failure with no message possible, which an empty `fail_with` alone
        // cannot express.
        if (!g_fake->fail_with.empty() || g_fake->fail_empty) {
            std::snprintf(error, size_t(size), "%s", g_fake->fail_with.c_str());
            return 0;
        }
        if (g_fake->on_run) g_fake->on_run(*r, g_fake->slots);
        return 1;
    };
    table.backup_location = [](void*, int which) -> const char* {
        return which == 0 || which == 1 ? g_fake->backups[which].c_str() : nullptr;
    };
}

FakeCardService::~FakeCardService() { g_fake = nullptr; }

std::vector<int> FakeCardService::ops() const {
    std::vector<int> out;
    for (const FakeRequest& q : requests) out.push_back(q.r.op);
    return out;
}
