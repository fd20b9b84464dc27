// launcher_i18n_least.cpp — LEAST FORM of the launcher's text lookup (launcher_i18n.h): no
// translations are loaded, every key is shown as it is. The launcher entry's module replaces it.
#include "launcher/launcher_i18n.h"

extern "C" const char* launcher_i18n_text(const char* key) { return key ? key : ""; }
