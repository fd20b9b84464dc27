// mod_pad_transform.cpp — the pad-transform registry and the checked run of a transform.
#include "runtime/core/mod_pad_transform.h"

#include <cstdio>

namespace {

// Holds one registered transform per player and runs its callback on a scratch copy of the pad
// output. Registration is checked before it replaces the slot, so a refused one leaves the earlier
// transform in place. Removal or reset leaves one neutral frame owed, which the next run delivers
// before it starts returning 0 and the caller's pad takes over.
struct TransformSlot {
    VUDEdePadTransform reg{};
    bool installed = false;
    bool just_removed = false;  // one neutral frame is owed
    uint32_t bad_count = 0;
};

TransformSlot s_slot[2];

// Buttons 0xFFFF and sticks at 0x80 are the neutral values; the pad type follows the host's frame,
// not the transform's allowed types.
VUDEdePadOutput neutral_output(const VUDEdePadFrame& frame) {
    return VUDEdePadOutput{sizeof(VUDEdePadOutput), 0xFFFF, frame.pad_type, 0x80, 0x80, 0x80, 0x80, 0, 0, 0};
}

// allowed_types is a bit mask over types 0 to 3: mask 5 admits types 0 and 2, while type 1 gives 5
// & 2 = 0 and fails. The pad_type bound must come before the shift, which is undefined for counts
// of 32 or more.
bool output_valid(const VUDEdePadOutput& o, uint32_t allowed_types) {
    return o.struct_size == sizeof(VUDEdePadOutput) && o.buttons <= 0xFFFF && o.pad_type <= 3 &&
           (allowed_types & (1u << o.pad_type)) != 0 && o.lx < 256 && o.ly < 256 && o.rx < 256 && o.ry < 256 &&
           o.extra0 < 256 && o.extra1 < 256 && o.extra2 < 256;
}

}  // namespace

extern "C" {

int psx_mod_set_pad_transform(uint32_t player, const VUDEdePadTransform* reg) {
    if (player >= 2) return 0;
    TransformSlot& slot = s_slot[player];
    if (!reg) {
        // Only a removal that takes out an installed transform owes a frame; removing twice does
        // not add another.
        if (slot.installed) slot.just_removed = true;
        slot.installed = false;
        slot.reg = {};
        return 1;
    }
    // The mask must be 1 to 15, and the initial type has to be one of the types it admits.
    const bool ok = reg->struct_size == sizeof(VUDEdePadTransform) && reg->callback && reg->allowed_types >= 1 &&
                    reg->allowed_types <= 15 && reg->initial_type <= 3 &&
                    (reg->allowed_types & (1u << reg->initial_type)) != 0;
    if (!ok) {
        std::fprintf(stderr,
                     "vessik: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     player, reg->struct_size, unsigned(sizeof(VUDEdePadTransform)), reg->callback ? "set" : "NULL",
                     reg->allowed_types, reg->initial_type);
        return 0;
    }
    slot.reg = *reg;
    slot.installed = true;
    // Unlike a removal, a new registration cancels an owed neutral frame, so the callback runs on
    // the next frame.
    slot.just_removed = false;
    slot.bad_count = 0;
    return 1;
}

uint32_t mod_pad_transform_initial_type(uint32_t player) {
    return player < 2 && s_slot[player].installed ? s_slot[player].reg.initial_type : 0xFFFFFFFFu;
}

void mod_pad_transform_reset(void) {
    for (TransformSlot& slot : s_slot) {
        if (slot.installed) slot.just_removed = true;
        slot.installed = false;
        slot.bad_count = 0;
        slot.reg = {};
    }
}

int mod_pad_transform_run(uint32_t player, const VUDEdePadFrame* frame, const VUDEdePadOutput* previous,
                          VUDEdePadOutput* out) {
    // Comes before the slot is touched, so a call with null pointers does not use up the owed
    // frame.
    if (player > 1 || !frame || !out) return 0;
    TransformSlot& slot = s_slot[player];
    if (!slot.installed) {
        if (!slot.just_removed) return 0;
        slot.just_removed = false;
        *out = neutral_output(*frame);
        return 1;
    }
    // Fields the callback leaves alone keep the previous output's values, or the host frame's when
    // there is none. Working on a local copy keeps a rejected result out of *out.
    VUDEdePadOutput candidate = previous ? *previous
                                         : VUDEdePadOutput{sizeof(VUDEdePadOutput), frame->buttons, frame->pad_type,
                                                           frame->lx, frame->ly, frame->rx, frame->ry, 0, 0, 0};
    if (slot.reg.callback(frame, &candidate, &slot.reg, player) == 0 || output_valid(candidate, slot.reg.allowed_types)) {
        *out = candidate;
        return 1;
    }
    // Counts since registration, and good frames do not clear it; the 1st, 601st and 1201st
    // rejections are logged.
    const uint32_t before = slot.bad_count++;
    if (before % 600 == 0)
        std::fprintf(stderr,
                     "vessik: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                     "buttons 0x%x); delivering neutral (%u so far)\n",
                     player, candidate.struct_size, candidate.pad_type, candidate.buttons, slot.bad_count);
    *out = neutral_output(*frame);
    return 1;
}

}  // extern "C"
