/* overlay_codegen_hash.h — which code generator compiled overlay modules are made by.
 *
 * The generation and the hash name the code folder of the overlay cache ("cg18_fb52c83d_..."): the
 * loader reads modules from that folder only, and the compile driver refuses a recompiler that
 * reports another hash, so that a module is never published where this runtime would not read it,
 * or read where another code generator put it. The header travels in the overlay toolchain's
 * include folder, where the runtime also reads PSX_OVERLAY_CODEGEN_HASH to tell whether a staged
 * toolchain was made for it.
 */
#ifndef OVERLAY_CODEGEN_HASH_H
#define OVERLAY_CODEGEN_HASH_H

#define PSX_OVERLAY_CODEGEN_GENERATION 18
#define PSX_OVERLAY_CODEGEN_HASH 0xFB52C83Du

#endif /* OVERLAY_CODEGEN_HASH_H */
