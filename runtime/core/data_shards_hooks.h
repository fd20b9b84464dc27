// data_shards_hooks.h — the data-shard recorder's thread-switch note used by the fiber scheduler.
//
// LEAST FORM: data shards are not written yet; thread switches are not noted. Replaced by the
// data_shards module (runtime/core/data_shards.h holds its other entry points).
#pragma once

#include <cstdint>

#include "runtime/core/data_shards.h"

extern "C" {
void ds_note_thread_switch(uint32_t from_tcb, uint32_t to_tcb);
}
