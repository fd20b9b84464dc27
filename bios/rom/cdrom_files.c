/* cdrom_files: the ISO 9660 side of the CD-ROM device. The volume load reads the primary volume
   descriptor (sector 16) and the first sector of the little-endian path table into a cache of up
   to 45 directory records; the path lookup walks a path through that cache and reads the last
   directory's first sector into a cache of up to 40 entries; the device operations (open, read,
   directory search) sit on both. Everything the disc supplies is checked against the 2048-byte
   sector and the caches' fields before it is used: a record running past the sector ends the walk,
   a name too long for its field is cut, marked and never matches. */
#include "vb_rom.h"

typedef unsigned int u32;
typedef unsigned char u8;

int rom_read_job(int count, int first, void* dest);
int rom_cd_wait(void);

#define WORD(a) (*(u32*)(a))

#define SECTOR_BUF ((u8*)0x859C)
#define SECTOR 2048

/* Path-table cache: record k (1..45) at 0x5678 + 44 * (k - 1): number, parent, extent, then a
   32-byte identifier, NUL-terminated when shorter. */
#define PT_CACHE 0x5678
#define PT_MAX 45
#define PT_ID 32
#define PT_COUNT 0x5E34
#define SIGNATURE 0x5E38
#define CWD ((char*)0x5E3C)
#define CWD_SIZE 128

/* Directory cache: entry i (0..39) at 0x52B0 + 24 * i: +4 extent, +8 size, +12 the name. A name
   may run on into the next entry's unused +0 word: 15 characters and the NUL end at +27. The last
   entry's name ends before the entry count, which is written after it: 11 characters there. */
#define PATH_BUF ((char*)0x520C)
#define PATH_SIZE 128
#define PATTERN ((char*)0x528C)
#define PATTERN_CHARS 20
#define SEARCH_DIR 0x52A4
#define FIRST_STEP 0x52A8
#define LAST_MATCH 0x52AC
#define DIR_CACHE 0x52B0
#define DIR_MAX 40
#define DIR_NAME 16 /* bytes from +12: up to 15 characters and the NUL */
#define DIR_COUNT 0x5670
#define DIR_LAST_NAME (DIR_COUNT - (DIR_CACHE + 24 * (DIR_MAX - 1) + 12))
#define DIR_KEY 0x5674
#define LEVEL_SIZE 44

/* A cut name: no NUL in its field, this byte last. */
#define CUT_MARK 0xFF

/* Descriptor record words. */
#define FD_SIGNATURE 1
#define FD_POSITION 4
#define FD_ERROR 6
#define FD_SIZE 8
#define FD_FIRST 9

static u32 le32(const u8* p) {
    return p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

static u8* pt_record(int k) {
    return (u8*)(PT_CACHE + 44 * (k - 1));
}

static u8* dir_entry(int i) {
    return (u8*)(DIR_CACHE + 24 * i);
}

/* Bytes of entry i's name field, its NUL included. */
static u32 name_field(int i) {
    return i == DIR_MAX - 1 ? DIR_LAST_NAME : DIR_NAME;
}

static int upper(int c) {
    return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
}

/* Loads the volume: 1 when sector 16 holds a volume descriptor with the standard identifier and
   the path table's first sector was read into the cache; 0 otherwise (the cache is then left). */
int rom_cd_load_volume(void) {
    u8* s = SECTOR_BUF;
    if (rom_read_job(1, 16, s) != 1) return 0;
    const char* id = VB_TEXT(VB_CD_VOLUME_ID);
    for (int i = 0; i < 5; ++i) {
        if ((char)s[1 + i] != id[i]) return 0;
        if (id[i] == 0) break;
    }
    const u32 table = le32(s + 140);
    WORD(SIGNATURE) = le32(s + 80);
    if (rom_read_job(1, table, s) != 1) return 0;
    u32 signature = WORD(SIGNATURE);
    for (int w = 0; w < SECTOR / 4; ++w) signature ^= ((u32*)s)[w];
    WORD(SIGNATURE) = signature;

    int k = 1;
    u32 p = 0;
    while (p + 8 <= SECTOR) {
        const u32 length = s[p];
        if (length == 0 || p + 8 + length > SECTOR) break;
        u8* r = pt_record(k);
        WORD(r) = k;
        WORD(r + 4) = s[p + 6] + s[p + 7];
        WORD(r + 8) = le32(s + p + 2);
        const u32 n = length < PT_ID ? length : PT_ID;
        for (u32 i = 0; i < n; ++i) r[12 + i] = s[p + 8 + i];
        if (length < PT_ID) r[12 + length] = 0;
        if (length > PT_ID) WORD(r + 4) = 0; /* no directory is a child of 0: never matches */
        p += 8 + length + (length & 1);
        ++k;
        if (p >= SECTOR || k == PT_MAX + 1) break;
    }
    WORD(DIR_KEY) = 0;
    WORD(PT_COUNT) = k - 1;
    return 1;
}

/* A directory level against a path-table identifier: equal up to the identifier's NUL, or over
   all 32 bytes when it has none. */
static int level_matches(const u8* id, const char* level) {
    for (int i = 0; i < PT_ID; ++i) {
        if ((char)id[i] != level[i]) return 0;
        if (id[i] == 0) return 1;
    }
    return level[PT_ID] == 0;
}

/* A cached name in a field of `field` bytes against a file-name level: '?' stands for any one
   character; when the name ends the level must end there too or hold a '?'. A cut name never
   matches. */
static int name_matches(const u8* name, u32 field, const char* level) {
    for (u32 i = 0; i < field; ++i) {
        const char c = (char)name[i];
        if (c == 0) return level[i] == 0 || level[i] == '?';
        if (level[i] != '?' && level[i] != c) return 0;
    }
    return 0;
}

/* Copies `text` to `*at` below `end`; 0 when it does not fit with its NUL. */
static int put_text(char** at, const char* end, const char* text) {
    char* d = *at;
    do {
        if (d == end) return 0;
    } while ((*d++ = *text++) != 0);
    *at = d - 1;
    return 1;
}

/* Reads directory d's first sector into the directory cache; 0 when it could not be read. */
static int load_directory(int d) {
    u8* s = SECTOR_BUF;
    if (rom_read_job(1, WORD(pt_record(d) + 8), s) != 1) return 0;
    int n = 0;
    u32 p = 0;
    while (n < DIR_MAX && p + 33 <= SECTOR) {
        const u32 length = s[p];
        if (length == 0) break;
        const u32 name_length = s[p + 32];
        if (length < 33 + name_length || p + length > SECTOR) break;
        u8* e = dir_entry(n);
        const u32 field = name_field(n);
        WORD(e + 4) = le32(s + p + 2);
        WORD(e + 8) = le32(s + p + 10);
        if (name_length < field) {
            for (u32 i = 0; i < name_length; ++i) e[12 + i] = s[p + 33 + i];
            e[12 + name_length] = 0;
        } else {
            for (u32 i = 0; i < field - 1; ++i) e[12 + i] = s[p + 33 + i];
            e[12 + field - 1] = CUT_MARK;
        }
        p += length;
        ++n;
    }
    WORD(DIR_COUNT) = n;
    WORD(DIR_KEY) = d;
    return 1;
}

/* Finds a path: the index (first or above) of the directory-cache entry that matches its last
   level, or -1. A path without a leading backslash is taken from the current directory. Paths of
   128 bytes or more and levels of 44 characters or more are not found. */
int rom_cd_find(int first, const char* path) {
    char* at = PATH_BUF;
    const char* end = PATH_BUF + PATH_SIZE;
    if (path[0] != '\\') {
        if (!put_text(&at, end, CWD) || !put_text(&at, end, VB_TEXT(VB_CD_SEPARATOR))) return -1;
    }
    if (!put_text(&at, end, path)) return -1;

    char level[LEVEL_SIZE];
    int d = 1, levels = 8;
    const char* p = PATH_BUF;
    for (;;) {
        int n = 0;
        ++p;
        while (*p != 0 && *p != '\\') {
            if (n == LEVEL_SIZE - 1) return -1;
            level[n++] = *p++;
        }
        level[n] = 0;
        if (*p == 0) break;
        const int count = WORD(PT_COUNT);
        int k = 1;
        while (k <= count && !(WORD(pt_record(k) + 4) == (u32)d && level_matches(pt_record(k) + 12, level))) ++k;
        if (k > count) return -1;
        if (levels-- == 1) return -1;
        d = k;
    }
    /* A directory that cannot be read is not found: the cache still holds the one before. */
    if (WORD(DIR_KEY) != (u32)d && !load_directory(d)) return -1;
    for (int i = first; i < (int)WORD(DIR_COUNT); ++i) {
        if (name_matches(dir_entry(i) + 12, name_field(i), level)) {
            WORD(LAST_MATCH) = i;
            return i;
        }
    }
    return -1;
}

/* open: a0 = descriptor record, a1 = the path after the device name. The name is upper-cased and
   gets the version text when it has no ';'; a path that needs more than 36 bytes so is not found. */
int rom_cd_open(u32* fd, const char* path, int flags) {
    (void)flags;
    if ((rom_cd_wait() & 0x10) && !rom_cd_load_volume()) {
        fd[FD_ERROR] = 16;
        return -1;
    }
    char copy[36];
    const char* end = copy + sizeof copy;
    char* d = copy;
    int versioned = 0;
    for (const char* s = path;; ++s) {
        if (d == end) {
            fd[FD_ERROR] = 2;
            return -1;
        }
        *d = (char)upper(*s);
        if (*d == ';') versioned = 1;
        if (*d == 0) break;
        ++d;
    }
    if (!versioned && !put_text(&d, end, VB_TEXT(VB_CD_VERSION))) {
        fd[FD_ERROR] = 2;
        return -1;
    }
    const int i = rom_cd_find(0, copy);
    if (i == -1) {
        fd[FD_ERROR] = 2;
        return -1;
    }
    const u8* e = dir_entry(i);
    fd[FD_FIRST] = WORD(e + 4);
    fd[FD_POSITION] = 0;
    fd[FD_SIZE] = WORD(e + 8);
    fd[FD_ERROR] = 0;
    fd[FD_SIGNATURE] = WORD(SIGNATURE);
    return 0;
}

/* read: whole sectors from the position (a multiple of 2048, below the size). Returns the bytes
   counted, at most to the end of the file; the sectors' full bytes land in the buffer. */
int rom_cd_read(u32* fd, void* buf, int length) {
    const u32 position = fd[FD_POSITION], size = fd[FD_SIZE];
    if ((length & (SECTOR - 1)) || (position & (SECTOR - 1)) || length < 0 || position >= size) {
        fd[FD_ERROR] = 22;
        return -1;
    }
    if ((rom_cd_wait() & 0x10) || !rom_cd_load_volume() || WORD(SIGNATURE) != fd[FD_SIGNATURE]) {
        fd[FD_ERROR] = 16;
        return -1;
    }
    const int count = (u32)length / SECTOR;
    if (rom_read_job(count, fd[FD_FIRST] + position / SECTOR, buf) != count) {
        fd[FD_ERROR] = 16;
        return -1;
    }
    const u32 moved = size < position + (u32)length ? size - position : (u32)length;
    fd[FD_POSITION] = position + moved;
    return moved;
}

/* Next directory entry: the entry after the last one returned that matches the search pattern,
   filled into `entry` (+0 name, +20 0, +24 size, +32 first sector). Returns the cache address just
   past the name's NUL, or 0 when there is none, the disc changed or another directory has replaced
   the searched one. */
u8* rom_cd_next(void* search, u8* entry) {
    (void)search;
    if (rom_cd_wait() & 0x10) {
        const u32 signature = WORD(SIGNATURE);
        if (!rom_cd_load_volume()) return 0;
        if (WORD(SIGNATURE) != signature) {
            WORD(SIGNATURE) = signature;
            return 0;
        }
    }
    if (WORD(FIRST_STEP) == 0 && WORD(DIR_KEY) != WORD(SEARCH_DIR)) return 0;
    WORD(FIRST_STEP) = 0;
    const int i = rom_cd_find(WORD(LAST_MATCH) + 1, PATTERN);
    if (i == -1) return 0;
    WORD(LAST_MATCH) = i;
    const u8* e = dir_entry(i);
    WORD(entry + 20) = 0;
    WORD(entry + 32) = WORD(e + 4);
    WORD(entry + 24) = WORD(e + 8);
    const u8* s = e + 12;
    u8* d = entry;
    while ((*d++ = *s++) != 0) {
    }
    return (u8*)s;
}

/* First directory entry: the pattern (a path; '*' fills its last level with '?' up to 20
   characters, an empty text is 20 '?') is kept for the next steps. A pattern of more than 20
   characters finds nothing. */
u8* rom_cd_first(void* search, const char* text, u8* entry) {
    if (!rom_cd_load_volume()) return 0;
    char* d = PATTERN;
    char* const end = PATTERN + PATTERN_CHARS;
    if (*text == 0) {
        while (d != end) *d++ = '?';
    } else {
        for (; *text != 0 && *text != '*'; ++text) {
            if (d == end) return 0;
            *d++ = (char)upper(*text);
        }
        if (*text == '*')
            while (d != end) *d++ = '?';
    }
    *d = 0;
    WORD(LAST_MATCH) = 0;
    WORD(FIRST_STEP) = 1;
    u8* const result = rom_cd_next(search, entry);
    WORD(SEARCH_DIR) = WORD(DIR_KEY);
    return result;
}
