// POSIX environment: the entries of `environ`, and the locale's character set.
#include "runtime/platform/environment.h"

#include "runtime/config/env/env_record.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> platform_environment_entries() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

bool platform_text_encoding_utf8(std::string* name) {
    // The locale the environment asks for (LC_ALL, LC_CTYPE, LANG), not the "C" locale the process
    // runs in until someone calls setlocale.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    const char* codeset = loc ? nl_langinfo_l(CODESET, loc) : "ANSI_X3.4-1968";
    const std::string text = codeset ? codeset : "";
    if (loc) freelocale(loc);
    if (name) *name = text;
    return strcasecmp(text.c_str(), "UTF-8") == 0 || strcasecmp(text.c_str(), "utf8") == 0;
}

bool platform_environment_set(const char* name, const char* value) {
    if (!name || !*name) return false;
    const bool ok = (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
    vessik_env_refill_switch(name);  // the record of switches follows the program's own changes
    return ok;
}

std::string platform_temp_folder() {
    std::string out = vessik_env_record().system.tmpdir.value_or("/tmp");
    if (out.back() != '/') out += '/';
    return out;
}
