// hvnt_text.cpp — see hvnt_text.h.
#include "libs/netplay/hvnt_text.h"

#include <cstring>

extern "C" {

// Cuts a writable buffer into lines by overwriting their ends with NULs, so the results point into
// that buffer; "a\r\n\nb" gives "a", an empty line and "b".
int hvnt_text_split_lines(char* text, const char** lines, int max_lines) {
    int count = 0;
    char* p = text;
    while (p && count < max_lines && *p) {
        char* nl = std::strchr(p, '\n');
        char* next = nl ? nl + 1 : p + std::strlen(p);
        if (nl) *nl = '\0';
        for (size_t len = std::strlen(p); len && p[len - 1] == '\r'; --len) p[len - 1] = '\0';
        lines[count++] = p;
        p = next;
    }
    return count;
}

}  // extern "C"
