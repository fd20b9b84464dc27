// hashed_pack_dump_least.cpp — LEAST FORM of the Hashed-layout pack's texture dumping (see
// hashed_pack.h), until it is written: draws are not examined, so no source ever holds usage
// records, nothing is queued for the worker and nothing is written under the pack's "dumps" folder;
// finalizing a source and flushing succeed because there is nothing to write.
#include "runtime/gpu/textures/hashed_pack_internal.h"

namespace hashed_pack {

bool finalize_source(HashedTexturePack&, Source&, bool) { return true; }

}  // namespace hashed_pack

extern "C" {

int hashed_texture_pack_dump_draw(HashedTexturePack* pack, const HdTextureDrawQuery* query, int, char* err,
                                  size_t err_size) {
    if (err && err_size) err[0] = 0;
    return pack && query ? 0 : -1;
}

int hashed_texture_pack_flush_dumps(HashedTexturePack* pack, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    return pack ? 1 : -1;
}

}  // extern "C"
