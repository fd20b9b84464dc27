// launcher_dir_url.cpp — folder URLs of launcher_dir_url.h.
#include "launcher/ui/launcher_dir_url.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Turns folder text into a percent-encoded "file:" URL. The checked entry point validates the
// bytes as UTF-8, makes the path absolute and confirms that it is a directory before it calls the
// pure conversion, which never touches the disk. Validation failures travel as exceptions and are
// turned into an error message there.
bool slash(char c) { return c == '/' || c == '\\'; }

// Strict UTF-8 check: the path type takes bytes as they are on this platform, so text that is
// not UTF-8 is refused here as the conversion refuses it on Windows.
void require_utf8(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        int n = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0 || (n == 1 && *p < 0xC2) || (n == 3 && *p > 0xF4)) throw std::runtime_error("not valid UTF-8");
        // Overlong forms, surrogates and code points above U+10FFFF are refused by the second byte.
        const unsigned lead = *p, next = p[1];
        // For example, E0 80 is overlong and ED A0 starts a surrogate. Reading p[1] stays in
        // bounds because the lead byte is not the terminator.
        if ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next >= 0xA0) || (lead == 0xF0 && next < 0x90) ||
            (lead == 0xF4 && next >= 0x90))
            throw std::runtime_error("not valid UTF-8");
        ++p;
        // Text cut off inside a character stops here: its terminating zero is no continuation
        // byte, so the loop throws before it can read past the end.
        for (int i = 0; i < n; ++i, ++p)
            if ((*p & 0xC0) != 0x80) throw std::runtime_error("not valid UTF-8");
    }
}

}  // namespace

std::string launcher_directory_utf8_bytes(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

fs::path launcher_path_from_utf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string launcher_directory_path_url(const fs::path& path) {
    std::string work = launcher_directory_utf8_bytes(path.lexically_normal());
    const std::string given = launcher_directory_utf8_bytes(path);
    // Taken from the path as given, because normalising may fold the two leading slashes into one.
    const bool network = given.size() >= 2 && slash(given[0]) && slash(given[1]);
    if (work.empty()) {
        if (!network) return "file:///";
        work = "//";
    }
    for (char& c : work)
        if (c == '\\') c = '/';
    // Restores the lost slash: "//host/share" normalised to "/host/share" becomes "//host/share"
    // again.
    if (network && work.compare(0, 2, "//") != 0) work = (work[0] == '/' ? "/" : "//") + work;
    std::string url = work.compare(0, 2, "//") == 0 ? "file:" : work[0] == '/' ? "file://" : "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < work.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up index kHex correctly: C3 becomes "%C3".
        const unsigned char c = static_cast<unsigned char>(work[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain || (c == ':' && i == 1 && work.size() > 2 && work[2] == '/')) {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool launcher_directory_url(const char* path_text, std::string& url, std::string& error) {
    url.clear();
    error.clear();
    if (!path_text || !*path_text) {
        error = "No folder selected.";
        return false;
    }
    try {
        require_utf8(path_text);
        std::error_code ec;
        // Relative text is resolved against the current directory, since a URL needs a full path.
        const fs::path abs = fs::absolute(launcher_path_from_utf8(path_text), ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        const fs::file_status st = fs::status(abs, ec);
        if (!ec && fs::is_directory(st)) {
            url = launcher_directory_path_url(abs);
            return true;
        }
        error = ec ? ec.message() : "The selected folder does not exist.";
        return false;
    } catch (const std::exception& e) {
        url.clear();
        error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}
