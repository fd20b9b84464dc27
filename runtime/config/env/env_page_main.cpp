// vessik-env-page — prints the page of environment switches (docs/environment.md) from the table.
#include "runtime/config/env/env_switches.h"

#include <cstdio>

int main() {
    const std::string page = vessik_env_page();
    return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
