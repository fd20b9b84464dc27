// launcher_i18n.h — the launcher's text lookup: every visible launcher text passes through
// `launcher_i18n_text` when drawn, and `launcher_i18n_language` names the language shown. This build
// ships English only and has no catalogue, so the lookup returns the text unchanged. Defined by the
// launcher's entry (launcher/shell/launcher_entry.cpp).
#pragma once

extern "C" const char* launcher_i18n_text(const char* key);
extern "C" const char* launcher_i18n_language(void);
