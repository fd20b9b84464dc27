// data_shards_hooks.h — the data-shard recorder's thread-switch note, which the scheduler and the
// generated-code services call; the data_shards module (runtime/core/data_shards.h) defines it.
#pragma once

#include "runtime/core/data_shards.h"
