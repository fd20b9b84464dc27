// card_view.cpp — the card view of card_view.h.
#include "launcher/ui/card_view.h"

#include <cstring>

namespace cardview {

// Copies the card service's snapshot, with its borrowed C strings and arrays, into a view that
// owns its data. `rebuild` replaces the contents but keeps the selection index while it still
// fits, and `has_selection` applies the same range test for callers.
std::string utf8_bytes(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void rebuild(View& view, const HolvanCardSnapshot* s) {
    if (!s) return;
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    // The `char8_t` cast makes the path constructor decode the text as UTF-8, not in the system's
    // narrow encoding.
    view.path = std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s->path ? s->path : "")));
    view.read_only = s->writable == 0;
    view.unavailable = text(s->unavailable);
    view.loaded = s->loaded != 0;
    view.dirty = s->dirty != 0;
    view.writable = s->writable != 0;
    view.formatted = s->formatted != 0;
    view.supported = s->supported != 0;
    view.revision = s->revision;
    view.card.saves.clear();
    // A null entry array counts as no entries, whatever `entry_count` says.
    const uint64_t count = s->entries ? s->entry_count : 0;
    view.card.saves.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const HolvanCardEntry& e = s->entries[i];
        Save save;
        save.file = text(e.file);
        save.title = text(e.title);
        save.region = text(e.region);
        save.game_id = text(e.game_id);
        save.raw_title = text(e.raw_title);
        save.bytes = e.bytes;
        save.blocks.assign(e.block_count, 0);
        // At most three frames are copied; a count of 5 yields 3.
        const uint32_t frames = e.frame_count > 3 ? 3 : e.frame_count;
        for (uint32_t f = 0; f < frames; ++f) {
            std::vector<uint8_t> frame(HOLVAN_CARD_ICON_PIXELS * 4);
            std::memcpy(frame.data(), e.icon[f], frame.size());
            save.icon.push_back(std::move(frame));
        }
        view.card.saves.push_back(std::move(save));
    }
    view.card.errors.clear();
    if (s->error && *s->error) view.card.errors.emplace_back(s->error);
    // Bit 0 stands for block 1, so a mask of 0x5 marks blocks 1 and 3.
    for (int i = 0; i < 15; ++i) view.used[i] = (s->used_mask >> i) & 1u;
    view.free_blocks = int32_t(s->free_blocks);
    // With three saves left, a selection of 3 becomes -1 while 2 stays.
    if (view.selected >= int32_t(view.card.saves.size())) view.selected = -1;
}

bool has_selection(const View& view) {
    return view.selected >= 0 && view.selected < int32_t(view.card.saves.size());
}

}  // namespace cardview
