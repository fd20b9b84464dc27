// The media-preparer table (see mod_registry.h).
#include "runtime/mods/mod_registry.h"

namespace VessikV4 {

std::map<std::string, ModMediaPreparer>& media_preparers() {
    static std::map<std::string, ModMediaPreparer> table; // thread-safe first use
    return table;
}

bool mod_register_media_preparer(const std::string& id, ModMediaPrepareFn prepare, ModMediaPrepareFn alternate) {
    if (!valid_id(id) || !prepare) return false;
    auto& table = media_preparers();
    if (table.count(id) != 0) return false;
    table.emplace(id, ModMediaPreparer{std::move(prepare), std::move(alternate)});
    return true;
}

} // namespace VessikV4
