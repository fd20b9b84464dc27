// card_view.h — what the memory-card manager shows of one card slot: a `cardview::View`, rebuilt
// from the card service's snapshot after every command that succeeds, the drag-and-drop payload
// of a save and the path-to-text routine the manager shows paths with. The manager never reads
// card files itself; a view is a plain copy that owns all its members. UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/capi/launcher_card_capi.h"

namespace cardview {

struct Save {
    std::string file;  // the save's file name on the card
    std::string title;
    std::string region;
    std::string game_id;
    std::string raw_title;  // as stored on the card (Shift-JIS)
    uint64_t bytes = 0;
    std::vector<uint32_t> blocks;  // one element per block; only the count is used
    // Icon frames of 1,024 bytes: 16 x 16 pixels, red in the low byte, alpha in the high byte.
    std::vector<std::vector<uint8_t>> icon;
};

struct Card {
    std::vector<Save> saves;  // in the service's entry order
    std::vector<std::string> errors;
};

struct View {
    std::filesystem::path path;
    bool read_only = false;
    Card card;
    bool used[15] = {};  // element i: block i + 1 in use
    int32_t free_blocks = 0;
    bool formatted = false;
    bool supported = false;
    std::string unavailable;
    int32_t selected = -1;
    uint64_t revision = 0;
    bool loaded = false;
    bool dirty = false;
    bool writable = false;
};

// The payload of the drag-and-drop type "PS1_CARD_SAVE", copied by value.
struct Drag {
    int32_t source = 0;
    uint64_t index = 0;
    uint64_t revision = 0;
};
inline constexpr const char* kDragType = "PS1_CARD_SAVE";

// The path's text in UTF-8.
std::string utf8_bytes(const std::filesystem::path& path);
// Rebuilds `view` from a snapshot; a null snapshot leaves it exactly as it was. A selection that
// is still in range survives by index.
void rebuild(View& view, const HolvanCardSnapshot* snapshot);
// Whether `view.selected` names one of its saves.
bool has_selection(const View& view);

}  // namespace cardview
