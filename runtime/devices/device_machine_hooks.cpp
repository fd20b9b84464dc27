// device_machine_hooks.cpp — registers the devices' entries that the machine below calls through
// runtime/core/device_slots.h and the clock's standard device table. The library's CMake file
// keeps this object in every program that links the devices library, so the entries are in place
// before main runs.
#include "runtime/core/device_slots.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"

namespace {

// Fills the core's device hook table and hands the clock its own table in one call made during
// static initialization. From then on control passes from the core to the device modules through
// these pointers, so the core needs no direct call to a device function. Each entry is a plain
// function address, and no device is run or reset here.
int register_devices() {
    // The assignment replaces the whole struct, so a member left out of the list gets its default
    // instead of keeping an earlier value. C++ wants designators in the members' declaration
    // order, so a new hook must be added at its declared position.
    g_psx_device_hooks = {
        .sio_read = sio_read,
        .sio_write = sio_write,
        .sio_tick = sio_tick,
        .sio_status_read_keeps_horizon = sio_status_read_keeps_horizon,
        .sio_card_handoff_on_imask = sio_card_handoff_on_imask,
        .timers_read = timers_read,
        .timers_read_ahead = timers_read_ahead,
        .timers_write = timers_write,
        .cdrom_read = cdrom_read,
        .cdrom_write = cdrom_write,
        .mdec_read = mdec_read,
        .mdec_write = mdec_write,
        .spu_read = spu_read,
        .spu_write = spu_write,
        .spu_ctrl_read = spu_ctrl_read,
        .sio_card_protocol_active = sio_card_protocol_active,
        .sio_get_seq = sio_get_seq,
        .gte_execute = gte_execute,
        .gte_read_data = gte_read_data,
        .gte_read_ctrl = gte_read_ctrl,
        .gte_write_data = gte_write_data,
        .gte_write_ctrl = gte_write_ctrl,
        .gte_precision_store_word = gte_precision_store_word,
        .pgxp_load = psx_pgxp_load,
        .pgxp_store = psx_pgxp_store,
        .pgxp_alu = psx_pgxp_alu,
        .pgxp_muldiv = psx_pgxp_muldiv,
        .pgxp_cop2 = psx_pgxp_cop2,
        .pgxp_load_delay_prepare = psx_pgxp_load_delay_prepare,
        .pgxp_load_delay_arm = psx_pgxp_load_delay_arm,
        .pgxp_load_delay_begin = psx_pgxp_load_delay_begin,
        .pgxp_load_delay_end = psx_pgxp_load_delay_end,
        .pgxp_load_delay_discard = psx_pgxp_load_delay_discard,
        .pgxp_invalidate_word = pgxp_invalidate_word,
    };
    psx_cycles_register_standard_devices({
        .timers_cycles_to_irq = timers_cycles_to_irq,
        .cdrom_cycles_to_irq = cdrom_cycles_to_irq,
        .cdrom_cycles_to_internal_event = cdrom_cycles_to_internal_event,
        .sio_cycles_to_irq = sio_cycles_to_irq,
        .sio_advance = sio_advance,
        .cdrom_advance = cdrom_advance,
        .timers_advance = timers_advance,
        .cdrom_load_in_progress = cdrom_load_in_progress,
    });
    // Carries no status; a value is needed only so that a constant's initializer can make the
    // call.
    return 1;
}

}  // namespace

extern "C" {
// A const at namespace scope has internal linkage by default; this prior extern declaration makes
// the symbol visible to other object files.
extern const int psx_device_machine_hooks;
const int psx_device_machine_hooks = register_devices();
}
