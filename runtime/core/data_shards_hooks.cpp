// data_shards_hooks.cpp — LEAST FORM (see data_shards_hooks.h): never recording.
#include "runtime/core/data_shards_hooks.h"

extern "C" {
int g_ds_recording;
void ds_note_thread_switch(uint32_t, uint32_t) {}
}
