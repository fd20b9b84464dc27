// launcher_i18n.h — `launcher_i18n_text`: every visible launcher text passes through it when drawn.
// This build ships English only, so it returns the text unchanged (launcher_i18n_least.cpp is the
// least form the launcher entry's own module replaces).
#pragma once

extern "C" const char* launcher_i18n_text(const char* key);
