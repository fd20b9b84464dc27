// pad_external_input.cpp — one player's pad for the frame: a mod source or the host's capture, then
// the mod transform, then the mouse's second stick for player 0.
#include "runtime/core/pad_external_input.h"

namespace {

// The pad's axes from a transform's output, by the pad type it chose.
void axes_from_output(const VUDEdePadOutput& o, PsxNetPad* pad) {
    // The cases read pad->pad_type, so the caller must store the new type before calling this.
    switch (pad->pad_type) {
        case 3:
            pad->axes[0] = uint8_t(o.lx);
            pad->axes[1] = uint8_t(o.extra2);
            pad->axes[2] = uint8_t(o.extra0);
            pad->axes[3] = uint8_t(o.extra1);
            break;
        // Type 0 gets all four axes centred at 0x80, whatever the transform wrote to its output.
        case 0:
            pad->axes[0] = pad->axes[1] = pad->axes[2] = pad->axes[3] = 0x80;
            break;
        default:
            pad->axes[0] = uint8_t(o.lx);
            pad->axes[1] = uint8_t(o.ly);
            pad->axes[2] = uint8_t(o.rx);
            pad->axes[3] = uint8_t(o.ry);
            break;
    }
}

}  // namespace

extern "C" {

int pad_ext_resolve(const PadExtOps* ops, uint32_t player, PsxNetPad* pad) {
    if (!ops || !pad) return 0;
    void* user = ops->user;
    // Without a guard_active callback the guard is off; any nonzero answer becomes 1.
    const int guard = ops->guard_active ? (ops->guard_active(user) != 0) : 0;
    bool from_source = false;

    VUDEdeControllerState state = {};
    int disconnected = 0;
    // A source that answers takes precedence over the host's own capture, which then adds only its
    // buttons.
    if (ops->source_sample && ops->source_sample(user, player, &state, &disconnected)) {
        if (disconnected) {
            // A disconnected source ends the frame here: the pad stays as source_release leaves
            // it, no transform or mouse fold runs, and the result is still 1.
            ops->source_release(user, player, pad);
            if (player == 0) ops->mouse_reset(user);
            return 1;
        }
        PsxNetPad local = {};
        // Captured into a separate record so the local axes and type never reach the pad. For
        // example, source 0xFFFE and local 0xBFFF merge to 0xBFFE, both buttons pressed; a failed
        // capture uses 0xFFFF, which changes nothing.
        const bool captured = ops->capture_local(user, player, &local, guard) != 0;
        // Active-low: a button pressed on either the source or the local pad counts.
        pad->buttons = uint16_t(state.buttons & (captured ? local.buttons : 0xFFFFu));
        ops->source_resolve(user, player, &state, guard, pad);
        from_source = true;
    } else if (!ops->capture_local(user, player, pad, guard)) {
        if (player == 0) ops->mouse_reset(user);
        return 0;
    }

    if (ops->pad_transform) {
        VUDEdePadFrame frame;
        VUDEdePadOutput previous;
        pad_ext_transform_records(player, pad, &frame, &previous);
        uint16_t host_buttons = 0xFFFF;
        uint8_t host_axes[4] = {0x80, 0x80, 0x80, 0x80};
        // The host's pad replaces values only in the frame the transform reads; previous, and so
        // the starting output, still describes the type 0 pad.
        if (pad->pad_type == 0 && !guard && !from_source && ops->host_pad &&
            ops->host_pad(user, player, &host_buttons, host_axes)) {
            frame.buttons = host_buttons;
            frame.lx = host_axes[0];
            frame.ly = host_axes[1];
            frame.rx = host_axes[2];
            frame.ry = host_axes[3];
        }
        if (ops->host_extras) ops->host_extras(user, player, &frame.extra_flags, &frame.extra1, &frame.extra2);
        // Set after host_extras, which gets a pointer to the same flags and could overwrite them.
        if (from_source) frame.extra_flags |= VUDEDE_PAD_EXTRA_FROM_SOURCE;

        // Starting from the unchanged pad means fields the transform leaves alone keep their
        // current values.
        VUDEdePadOutput out = previous;
        if (guard) {
            // Under guard the transform still runs, so the pad type can follow it, but its buttons
            // and axes are replaced by neutral ones.
            frame.extra1 = frame.extra2 = 0;
            if (ops->pad_transform(user, player, &frame, &previous, &out)) {
                pad->buttons = 0xFFFF;
                pad->pad_type = uint8_t(out.pad_type);
                pad->axes[0] = pad->axes[1] = pad->axes[2] = pad->axes[3] = 0x80;
            }
        } else if (ops->pad_transform(user, player, &frame, &previous, &out)) {
            pad_ext_take_output(&out, pad);
        }
    }

    // The test uses the type left by the transform. The fold gets axes 2 and 3 by pointer so it
    // can change them in place.
    if (player == 0) {
        if (!guard && pad->pad_type != 3)
            ops->mouse_fold(user, pad->valid, pad->pad_type, pad->buttons, &pad->axes[2], &pad->axes[3]);
        else
            ops->mouse_reset(user);
    }
    return 1;
}

// Both records are filled by position, so the values must stay in the field order of vudede_pad.h.
// No pointer is checked for null.
void pad_ext_transform_records(uint32_t player, const PsxNetPad* pad, VUDEdePadFrame* frame,
                               VUDEdePadOutput* previous) {
    *frame = {sizeof(VUDEdePadFrame), player, pad->buttons, pad->axes[0], pad->axes[1], pad->axes[2], pad->axes[3],
              pad->pad_type, 0, 0, 0};
    *previous = {sizeof(VUDEdePadOutput), pad->buttons, pad->pad_type, pad->axes[0], pad->axes[1], pad->axes[2],
                 pad->axes[3], 0, 0, 0};
}

void pad_ext_take_output(const VUDEdePadOutput* out, PsxNetPad* pad) {
    pad->buttons = uint16_t(out->buttons);
    // Stored before the axes are taken, because axes_from_output chooses by it.
    pad->pad_type = uint8_t(out->pad_type);
    axes_from_output(*out, pad);
}

int pad_ext_live(const PadExtLiveConditions* c) {
    if (!c) return 0;
    // A bitwise OR keeps any set bit, so a condition holding 4 blocks the mouse just as 1 does.
    const uint32_t any = c->player_negative | c->local_mouse_suppressed | c->netplay_active | c->resimulating |
                         c->selfcheck_input_lock | c->selfcheck_resimulating | c->suppressed_a | c->suppressed_b |
                         c->rewind_open | c->savestate_input_guard | c->ui_capture;
    return any == 0 ? 1 : 0;
}

}  // extern "C"
