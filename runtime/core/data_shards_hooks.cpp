// data_shards_hooks.cpp — LEAST FORM (see data_shards_hooks.h): thread switches are not noted.
#include "runtime/core/data_shards_hooks.h"

extern "C" {
void ds_note_thread_switch(uint32_t, uint32_t) {}
}
