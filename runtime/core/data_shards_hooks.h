// data_shards_hooks.h — the data-shard recorder's entry points used by the generated-code loads and
// the fiber scheduler.
//
// LEAST FORM: data shards are not written yet; recording is never active and thread switches are not
// noted. Replaced by the data_shards module.
#pragma once

#include <cstdint>

extern "C" {
extern int g_ds_recording;
void ds_note_thread_switch(uint32_t from_tcb, uint32_t to_tcb);
}
