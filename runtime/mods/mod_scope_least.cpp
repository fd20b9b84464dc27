// mod_scope_least.cpp — least form of the mod set's save-state scope, until plan fingerprints and
// save-state scopes are written: the scope is always empty, so save states are not told apart by
// the mods that were active.
#include "runtime/mods/mod_runtime.h"

namespace VessikV4 {
bool mod_runtime_savestate_scope(std::string* scope, std::string* error) {
    if (scope) scope->clear();
    if (error) error->clear();
    return true;
}
}  // namespace VessikV4
