/* card_fs.c — the memory-card driver's synchronous side: chain repair, format, frame relocation,
   directory load, write-back and card check, the directory search and listing, the card device's
   file operations and its block transfers. Every frame command is followed by a wait on the
   completion and flag words that the card interrupt handler and the card event callbacks set. */
#include "card.h"

/* Frees a chain that runs into a block of the opposite class (a first block of a live file whose
   chain reaches a free block, or a deleted file whose chain reaches a live one). */
int rom_card_chain_repair(int p, int i) {
    struct card_entry* dir = CARD_DIR_OF(p);
    struct card_entry* e = &dir[i];
    int opposite;
    if (e->state == CARD_FIRST_BLOCK) opposite = CARD_FREE;
    else if (e->state == CARD_DELETED_FIRST) opposite = CARD_IN_USE;
    else return 0;
    const int n = e->size / 8192 - 1;
    if (n <= 0) return 0;
    int link = e->next;
    for (int counter = n;;) {
        if (!CARD_LINK_OK(link)) return 0;
        const struct card_entry* x = &dir[link];
        counter--;
        if (CARD_CLASS(x->state) == opposite) break;
        if (counter == -1) return 0;
        link = x->next;
    }
    link = e->next;
    e->state = CARD_FREE;
    e->name[0] = 0;
    e->size = 0;
    e->next = -1;
    for (int k = 0; k < n && CARD_LINK_OK(link); k++) {
        struct card_entry* x = &dir[link];
        link = x->next;
        x->state = CARD_FREE;
        x->size = 0;
        x->next = -1;
    }
    return 1;
}

/* The chain recount after a directory load: repairs every chain, then frees each entry that no
   first block (and, for `keep_deleted`, no deleted first block) reaches. `counts` holds 15 words. */
void rom_card_recount(int p, int* counts, int keep_deleted) {
    struct card_entry* dir = CARD_DIR_OF(p);
    for (int i = 0; i < 15; i++) rom_card_chain_repair(p, i);
    for (int i = 0; i < 15; i++) counts[i] = 0;
    for (int i = 0; i < 15; i++) {
        const int state = dir[i].state;
        if (state != CARD_FIRST_BLOCK && !(keep_deleted && state == CARD_DELETED_FIRST)) continue;
        counts[i] = 1;
        int link = dir[i].next;
        for (int n = dir[i].size / 8192 - 1; n > 0 && CARD_LINK_OK(link); n--) {
            counts[link]++;
            link = dir[link].next;
        }
    }
    for (int i = 0; i < 15; i++) {
        if (counts[i]) continue;
        dir[i].size = 0;
        dir[i].state = CARD_FREE;
        dir[i].next = -1;
    }
}

/* A port whose card could not be read: every entry zero (not even free), no relocation. */
static void card_forget(int p) {
    struct card_entry* dir = CARD_DIR_OF(p);
    for (int i = 0; i < 15; i++) rom_zero_fill(&dir[i], 32);
    for (int k = 0; k < 20; k++) CARD_RELOC_OF(p)[k] = -1;
}

int rom_card_format(int code) {
    const int p = CARD_PORT(code);
    unsigned char* buf = CARD_BUF_OF(p);
    rom_zero_fill(buf, 128);
    *(unsigned short*)buf = 0x434D;
    CARD_CHECK_BYTE(buf);
    rom_card_b0(code, 0, 0, 0x50);
    if (!rom_card_b0(code, 0, (int)buf, 0x4E)) return 0;
    CARD_WAIT();
    for (int k = 1; k <= 15; k++) {
        struct card_entry* e = &CARD_DIR_OF(p)[k - 1];
        rom_zero_fill(e, 32);
        e->state = CARD_FREE;
        e->size = 0;
        e->next = -1;
        rom_memcpy(buf, e, 32);
        CARD_CHECK_BYTE(buf);
        if (!rom_card_b0(code, k, (int)buf, 0x4E)) return 0;
        CARD_WAIT_CODE();
    }
    for (int k = 16; k <= 35; k++) {
        volatile int* slot = &CARD_RELOC_OF(p)[k - 16];
        *slot = -1;
        rom_memcpy(buf, (const void*)slot, 4);
        CARD_CHECK_BYTE(buf);
        if (!rom_card_b0(code, k, (int)buf, 0x4E)) return 0;
        CARD_WAIT_CODE();
    }
    return 1;
}

/* Stores the 128 bytes at `data`, whose write to `frame` failed, in a free replacement frame and
   records it in the relocation list. */
int rom_card_relocate(int code, int frame, const void* data) {
    const int p = CARD_PORT(code);
    volatile int* list = CARD_RELOC_OF(p);
    int k;
    for (;;) {
        for (k = 0; k < 20 && list[k] != -1; k++) continue;
        if (k == 20) return 0;
        list[k] = -2;
        if (rom_card_b0(code, 36 + k, (int)data, 0x4E)) break;
        if (CARD_WAIT()) break;
    }
    list[k] = frame;
    unsigned char* buf = CARD_BUF_OF(p);
    rom_zero_fill(buf, 128);
    rom_memcpy(buf, (const void*)&list[k], 4);
    CARD_CHECK_BYTE(buf);
    if (!rom_card_b0(code, 16 + k, (int)buf, 0x4E)) return 0;
    return CARD_WAIT();
}

/* Reads frame k of the card into the port's buffer and checks it; 0 on any failure. */
static int card_read_checked(int code, int k, unsigned char* buf) {
    return rom_card_b0(code, k, (int)buf, 0x4F) && CARD_WAIT() && CARD_CHECK_TEST(buf);
}

int rom_card_dir_load(int code) {
    const int p = CARD_PORT(code);
    unsigned char* buf = CARD_BUF_OF(p);
    struct card_entry* dir = CARD_DIR_OF(p);
    int counts[15];
    rom_card_b0(code, 0, 0, 0x50);
    if (!rom_card_b0(code, 0, (int)buf, 0x4F) || !CARD_WAIT()) goto fail;
    if (buf[0] != 0x4D || buf[1] != 0x43) {
        if (!CARD_WORD(CARD_AUTOFORMAT)) goto fail;
        return rom_card_format(code);
    }
    rom_card_b0(code, 0, 0, 0x50);
    rom_card_b0(code, 63, (int)buf, 0x4E);
    CARD_WAIT();
    for (int i = 0; i < 15; i++) {
        rom_zero_fill(&dir[i], 32);
        dir[i].state = CARD_FREE;
        dir[i].size = 0;
    }
    for (int k = 1; k <= 15; k++) {
        if (!card_read_checked(code, k, buf)) goto fail;
        rom_memcpy(&dir[k - 1], buf, 32);
    }
    rom_card_recount(p, counts, 1);
    for (int k = 16; k <= 35; k++) {
        if (!card_read_checked(code, k, buf)) goto fail;
        rom_memcpy((void*)&CARD_RELOC_OF(p)[k - 16], buf, 4);
    }
    return 1;
fail:
    card_forget(p);
    return 0;
}

int rom_card_init(void) {
    CARD_WORD(CARD_STATE) = 0;
    CARD_WORD(CARD_STATE + 4) = 0;
    CARD_WORD(CARD_AUTOFORMAT) = 0;
    CARD_FLAGS_RESET();
    for (int k = 0; k < 15; k++) {
        for (int p = 0; p < 2; p++) {
            struct card_entry* e = &CARD_DIR_OF(p)[k];
            rom_zero_fill(e, 32);
        }
        for (int p = 0; p < 2; p++) {
            struct card_entry* e = &CARD_DIR_OF(p)[k];
            e->state = CARD_FREE;
            e->next = -1;
            e->size = 0;
        }
    }
    rom_card_dir_load(0x00);
    rom_card_dir_load(0x10);
    return 0;
}

int rom_card_status_start(int code) {
    const int p = CARD_PORT(code);
    CARD_STATE_OF(p) = 1;
    const int started = rom_card_b0(code, 0, 0, 0x4D);
    if (!started) CARD_STATE_OF(p) = 0;
    return started != 0;
}

typedef int (*card_pick)(int code);

/* One pass of the write-back: the entries whose code the predicate answers 0 for, then a status
   command; any failure resumes `context` with 1. */
int rom_card_frame_writer(int code, int* context, card_pick skip, const int* codes) {
    const int p = CARD_PORT(code);
    unsigned char* buf = CARD_BUF_OF(p);
    const struct card_entry* dir = CARD_DIR_OF(p);
    for (int i = 0; i < 15; i++) {
        if (skip(codes[i])) continue;
        rom_memcpy(buf, &dir[i], 32);
        CARD_CHECK_BYTE(buf);
        if (!rom_card_b0(code, i + 1, (int)buf, 0x4E) || !CARD_WAIT()) rom_longjmp(context, 1);
    }
    if (!rom_card_status_start(code) || !CARD_WAIT()) rom_longjmp(context, 1);
    return 1;
}

/* Middle and last blocks (code CARD_MIDDLE_BLOCK) first, first blocks (CARD_FIRST_BLOCK) last, so
   that a card pulled in between never shows a file whose chain is not on it yet. */
int rom_card_write_back(int code, const int* codes) {
    int context[12];
    if (rom_setjmp(context)) return 1;
    rom_card_frame_writer(code, context, (card_pick)VB_F_rom_card_not_middle, codes);
    rom_card_frame_writer(code, context, (card_pick)VB_F_rom_card_not_first, codes);
    return 0;
}

int rom_card_check(int code) {
    const int p = CARD_PORT(code);
    const unsigned char* buf = CARD_BUF_OF(p);
    if (!rom_card_b0(code, 0, (int)buf, 0x4F)) {
        card_forget(p);
        return 0;
    }
    const int r = CARD_WAIT_CODE();
    if (r == 3) return rom_card_dir_load(code);
    if (r) return 0;
    if (buf[0] == 0x4D && buf[1] == 0x43) return 1;
    if (!CARD_WORD(CARD_AUTOFORMAT)) return 0;
    return rom_card_format(code);
}

/* A name field against a pattern: '?' matches any one character, and also the end of the name.
   At most 20 positions count: a 20-character name has no NUL, and a longer pattern is cut. */
static int card_name_matches(const char* name, const char* pattern) {
    for (int k = 0; k < 20; k++) {
        const int c = name[k], q = pattern[k];
        if (c == 0) return q == 0 || q == '?';
        if (q != '?' && q != c) return 0;
    }
    return 1;
}

int rom_card_search(int code, int first, const char* pattern) {
    const struct card_entry* dir = CARD_DIR_OF(CARD_PORT(code));
    for (int i = first; i < 15; i++) {
        const int wanted = rom_card_c0(0, 0x1D) ? CARD_DELETED_FIRST : CARD_FIRST_BLOCK;
        if (dir[i].state != wanted || dir[i].name[0] == 0) continue;
        if (card_name_matches(dir[i].name, pattern)) {
            CARD_WORD(CARD_MATCH) = i;
            return i;
        }
    }
    return -1;
}

/* The directory record of the listing: name at +0 (up to 20 bytes, its NUL when it has one),
   attribute +20, size +24, first frame +32. */
int rom_card_next(struct card_fd* fd, char* record) {
    const int p = CARD_PORT(fd->unit);
    if (CARD_STATE_OF(p)) {
        fd->error = 16;
        return 0;
    }
    CARD_FLAGS_RESET();
    const int i = rom_card_search(fd->unit, CARD_WORD(CARD_MATCH) + 1, (const char*)CARD_PATTERN);
    if (i == -1) {
        fd->error = 2;
        return 0;
    }
    const struct card_entry* e = &CARD_DIR_OF(p)[i];
    *(int*)(record + 20) = CARD_CLASS(e->state);
    *(int*)(record + 32) = (i + 1) * 64;
    *(int*)(record + 24) = e->size;
    for (int k = 0; k < 20; k++)
        if ((record[k] = e->name[k]) == 0) break;
    fd->error = 0;
    return (int)record;
}

int rom_card_first(struct card_fd* fd, const char* pattern, char* record) {
    fd->error = 16;
    if (CARD_STATE_OF(CARD_PORT(fd->unit))) return 0;
    CARD_FLAGS_RESET();
    if (!rom_card_check(fd->unit)) return 0;
    char* to = (char*)CARD_PATTERN;
    for (int k = 0; k < 20; k++) to[k] = '?';
    int k = 0;
    while (k < 20 && pattern[k] && pattern[k] != '*') {
        to[k] = pattern[k];
        k++;
    }
    if (pattern[0] == 0 || pattern[k] == '*') k = 20;
    to[k] = 0;
    CARD_WORD(CARD_MATCH) = -1;
    return rom_card_next(fd, record);
}

/* The common start of open, delete and rename: error 16 until they succeed, a busy port refused,
   the flags reset, and (unless skipped) the card checked. 0 when the operation may go on. */
static int card_prologue(struct card_fd* fd, int check) {
    fd->error = 16;
    if (CARD_STATE_OF(CARD_PORT(fd->unit))) return 1;
    CARD_FLAGS_RESET();
    if (check && !rom_card_check(fd->unit)) return 1;
    rom_card_c0(0, 0x1A);
    return 0;
}

/* After a failed write-back: every entry the operation changed is left free in the cache. */
static void card_release_marked(int p, const int* codes) {
    struct card_entry* dir = CARD_DIR_OF(p);
    for (int i = 0; i < 15; i++) {
        if (!codes[i]) continue;
        dir[i].size = 0;
        dir[i].next = -1;
        dir[i].state = CARD_FREE;
    }
}

static void card_codes_clear(int* codes) {
    for (int i = 0; i < 15; i++) codes[i] = 0;
}

/* Create: flags bit 0x200, bits 16..31 the number of blocks; the free entries are claimed in
   order and written back, first block last. */
static int card_create(struct card_fd* fd, const char* name, unsigned flags) {
    const int code = fd->unit, p = CARD_PORT(code);
    struct card_entry* dir = CARD_DIR_OF(p);
    int codes[15];
    if (rom_card_search(code, 0, name) != -1) {
        fd->error = 17;
        return -1;
    }
    card_codes_clear(codes);
    unsigned count = 0;
    for (int i = 0; i < 15; i++) count += CARD_CLASS(dir[i].state) == CARD_FREE;
    const unsigned blocks = flags >> 16;
    fd->size = blocks * 8192;
    if (count < blocks || count == 0) {
        fd->error = 28;
        return -1;
    }
    int first = -1, previous = -1;
    unsigned n = 0;
    for (int i = 0; i < 15; i++) {
        struct card_entry* e = &dir[i];
        if (CARD_CLASS(e->state) != CARD_FREE) continue;
        if (n == 0) {
            e->state = CARD_FIRST_BLOCK;
            e->size = fd->size;
            int k = 0;
            for (; k < 20 && name[k]; k++) e->name[k] = name[k];
            for (; k < 20; k++) e->name[k] = 0;
            codes[i] = CARD_FIRST_BLOCK;
            first = i;
        } else {
            dir[previous].next = i;
            e->state = CARD_MIDDLE_BLOCK;
            if (codes[i] != CARD_FIRST_BLOCK) codes[i] = CARD_MIDDLE_BLOCK;
        }
        if (n + 1 < blocks) {
            previous = i;
            n++;
            continue;
        }
        e->next = -1;
        if (n + 1 >= 2) e->state = CARD_LAST_BLOCK;
        break;
    }
    if (rom_card_write_back(code, codes)) {
        card_release_marked(p, codes);
        fd->error = 16;
        return -1;
    }
    return first;
}

int rom_card_open(struct card_fd* fd, const char* name, unsigned flags) {
    if (card_prologue(fd, !(flags & 0x8000))) return 1;
    int index;
    if (flags & 0x200) {
        index = card_create(fd, name, flags);
        if (index < 0) return 1;
    } else {
        index = rom_card_search(fd->unit, 0, name);
        if (index == -1) {
            fd->error = 2;
            return 1;
        }
    }
    fd->first = index;
    fd->pos = 0;
    fd->error = 0;
    fd->size = CARD_DIR_OF(CARD_PORT(fd->unit))[index].size;
    return 0;
}

int rom_card_delete(struct card_fd* fd, const char* name) {
    if (card_prologue(fd, 1)) return 1;
    const int code = fd->unit, p = CARD_PORT(code);
    struct card_entry* dir = CARD_DIR_OF(p);
    const int f = rom_card_search(code, 0, name);
    if (f == -1) {
        fd->error = 2;
        return 1;
    }
    int codes[15];
    card_codes_clear(codes);
    dir[f].state = CARD_DELETED_FIRST;
    codes[f] = CARD_FIRST_BLOCK;
    int remaining = dir[f].size / 8192 - 1;
    for (int link = dir[f].next; remaining > 0 && CARD_LINK_OK(link);) {
        struct card_entry* e = &dir[link];
        if (e->next != -1 && e->state == CARD_MIDDLE_BLOCK) {
            e->state = CARD_DELETED_MIDDLE;
            codes[link] = CARD_MIDDLE_BLOCK;
            remaining--;
            link = e->next;
        } else {
            if (e->next == -1 && e->state == CARD_LAST_BLOCK) {
                e->state = CARD_DELETED_LAST;
                codes[link] = CARD_MIDDLE_BLOCK;
            }
            break;
        }
    }
    if (rom_card_write_back(code, codes)) {
        card_release_marked(p, codes);
        fd->error = 16;
        return 1;
    }
    fd->error = 0;
    return 0;
}

/* A new name has at most 20 characters (the field's size); a longer one is refused with 22. */
int rom_card_rename(struct card_fd* fd, const char* old_name, int unused, const char* new_name) {
    (void)unused;
    if (card_prologue(fd, 1)) return 1;
    const int code = fd->unit, p = CARD_PORT(code);
    int length = 0;
    while (length <= 20 && new_name[length]) length++;
    if (length > 20) {
        fd->error = 22;
        return 1;
    }
    if (rom_card_search(code, 0, new_name) != -1) {
        fd->error = 17;
        return 1;
    }
    const int f = rom_card_search(code, 0, old_name);
    if (f == -1) {
        fd->error = 2;
        return 1;
    }
    char* field = CARD_DIR_OF(p)[f].name;
    char saved[20];
    rom_memcpy(saved, field, 20);
    int codes[15];
    card_codes_clear(codes);
    for (int k = 0; k < length; k++) field[k] = new_name[k];
    if (length < 20) field[length] = 0;
    codes[f] = CARD_FIRST_BLOCK;
    if (rom_card_write_back(code, codes)) {
        /* The field as it was: the old name given may be a pattern. */
        rom_memcpy(field, saved, 20);
        fd->error = 16;
        return 1;
    }
    fd->error = 0;
    return 0;
}

int rom_card_format_op(struct card_fd* fd) {
    const int code = fd->unit;
    if (CARD_STATE_OF(CARD_PORT(code))) {
        fd->error = 16;
        return 1;
    }
    CARD_FLAGS_RESET();
    if (!rom_card_format(code)) {
        fd->error = 16;
        return 1;
    }
    fd->error = 0;
    return 0;
}

int rom_card_busy(struct card_fd* fd) {
    if (CARD_STATE_OF(CARD_PORT(fd->unit))) return 1;
    CARD_FLAGS_RESET();
    return 0;
}

int rom_card_load_start(int code) {
    const int p = CARD_PORT(code);
    CARD_STATE_OF(p) = 4;
    if (rom_card_b0(code, 0, (int)CARD_BUF_OF(p), 0x4F)) {
        CARD_STATE_OF(p) = 4;
        CARD_WORD(CARD_LOAD_STEP + 4 * p) = 1;
        return 1;
    }
    CARD_STATE_OF(p) = 0;
    return 0;
}

/* --- Block transfers ------------------------------------------------------------------------ */

int rom_card_chain_frame(int p, int block, int offset) {
    const struct card_entry* dir = CARD_DIR_OF(p);
    while (offset >= 64) {
        block = dir[block].next;
        offset -= 64;
        if (!CARD_LINK_OK(block)) return -1;
    }
    return 64 * block + offset + 64;
}

int rom_card_reloc_frame(int p, int frame) {
    const volatile int* list = CARD_RELOC_OF(p);
    for (int i = 0; i < 20; i++)
        if (list[i] == frame) return 36 + i;
    return -1;
}

/* The frame a command goes to for card frame f: its replacement frame when it has one. */
static int card_frame_for(int p, int f) {
    const int r = rom_card_reloc_frame(p, f);
    return r != -1 ? r : f;
}

/* The same for a file's frame offset; -1 past the end of the chain (never a frame number: the
   relocation list's free slots hold -1 too). */
int rom_card_frame_to_use(int p, int block, int offset) {
    const int f = rom_card_chain_frame(p, block, offset);
    return f == -1 ? -1 : card_frame_for(p, f);
}

/* The asynchronous start of a read (state 2, B0 0x4F) or write (state 3, B0 0x4E): the job is
   recorded and its first frame started; the card interrupt handler runs the rest. */
static int card_job_start(struct card_fd* fd, unsigned char* buf, int s, int count, int state, int command) {
    const int code = fd->unit, p = CARD_PORT(code);
    if (CARD_STATE_OF(p)) return -1;
    CARD_STATE_OF(p) = state;
    CARD_WORD(CARD_JOB_OFFSET + 4 * p) = s;
    CARD_WORD(CARD_JOB_COUNT + 4 * p) = count;
    CARD_WORD(CARD_JOB_BUF + 4 * p) = (int)buf;
    CARD_WORD(CARD_JOB_FD + 4 * p) = (int)fd;
    CARD_FLAGS_RESET();
    if (count == 0) {
        fd->error = 0;
        CARD_WORD(CARD_DONE) = 1;
        CARD_FINISH(p, 0x0004);
        return 0;
    }
    const int frame = rom_card_frame_to_use(p, fd->first, s);
    fd->error = 16;
    if (frame == -1) {
        CARD_FINISH(p, 0x8000);
        return -1;
    }
    CARD_WORD(CARD_JOB_FRAME + 4 * p) = frame;
    if (!rom_card_b0(code, frame, (int)buf, command)) {
        /* No interrupt will ever run a job whose first frame the kernel refused: the port goes
           back to idle, or every later request on it would find it busy. */
        CARD_STATE_OF(p) = 0;
        return -1;
    }
    fd->error = 0;
    return 0;
}

/* The checks both transfers make; 1 with s and count set when the transfer may go on. */
static int card_transfer_checks(struct card_fd* fd, int length, int* s, int* count) {
    if (CARD_STATE_OF(CARD_PORT(fd->unit))) return 0;
    CARD_FLAGS_RESET();
    if ((fd->pos & 127) || (unsigned)fd->pos >= (unsigned)fd->size) {
        fd->error = 22;
        return 0;
    }
    *s = (unsigned)fd->pos >> 7;
    *count = length / 128;
    return 1;
}

/* The end of a synchronous transfer: the bytes moved when they are all that was asked, else the
   negated wait result this transfer recorded (1 for a refused command or a failed relocation). */
static int card_transfer_end(struct card_fd* fd, int done, int length) {
    const int p = CARD_PORT(fd->unit);
    fd->error = 0;
    const int moved = 128 * done;
    fd->pos += moved;
    CARD_STATE_OF(p) = 0;
    return moved == length ? moved : -CARD_WORD(CARD_LAST_WAIT + 4 * p);
}

/* The frames of one chunk from file frame s: they never cross a block. */
static int card_chunk(int s, int count) {
    const int chunk = 64 - (s % 64);
    return count < chunk ? count : chunk;
}

int rom_card_read(struct card_fd* fd, unsigned char* buf, int length) {
    int s, count;
    if (!card_transfer_checks(fd, length, &s, &count)) return -1;
    if (fd->flags & 0x8000) return card_job_start(fd, buf, s, count, 2, 0x4F);
    const int code = fd->unit, p = CARD_PORT(code);
    volatile int* last = &CARD_WORD(CARD_LAST_WAIT + 4 * p);
    *last = 0;
    int done = 0;
    while (count > 0) {
        const int chunk = card_chunk(s, count);
        const int first = rom_card_chain_frame(p, fd->first, s);
        if (first == -1) {
            *last = 1;
            break;
        }
        for (int f = first; f < first + chunk; f++) {
            if (!rom_card_b0(code, card_frame_for(p, f), (int)buf + 128 * (f - first), 0x4F)) {
                *last = 1;
                return card_transfer_end(fd, done, length);
            }
            const int r = CARD_WAIT_CODE();
            if (r) {
                *last = r;
                return card_transfer_end(fd, done, length);
            }
        }
        done += chunk;
        count -= chunk;
        s += chunk;
        buf += 128 * chunk;
    }
    return card_transfer_end(fd, done, length);
}

/* A synchronous write: every frame is waited for, and every chunk is closed by a status command.
   Wait result 4 asks for the frame before to be relocated: the previous frame of this transfer
   with its source, or, for the transfer's first frame, none (a failed relocation). */
int rom_card_write(struct card_fd* fd, unsigned char* buf, int length) {
    int s, count;
    if (!card_transfer_checks(fd, length, &s, &count)) return -1;
    if (fd->flags & 0x8000) return card_job_start(fd, buf, s, count, 3, 0x4E);
    const int code = fd->unit, p = CARD_PORT(code);
    volatile int* last = &CARD_WORD(CARD_LAST_WAIT + 4 * p);
    *last = 0;
    int done = 0, previous = -1;
    while (count > 0) {
        const int chunk = card_chunk(s, count);
        const int first = rom_card_chain_frame(p, fd->first, s);
        if (first == -1) {
            *last = 1;
            break;
        }
        unsigned char* q = buf;
        int r = 0;
        for (int f = first; f < first + chunk; f++, q += 128) {
            if (!rom_card_b0(code, card_frame_for(p, f), (int)q, 0x4E)) {
                *last = 1;
                return card_transfer_end(fd, done, length);
            }
            r = CARD_WAIT_CODE();
            if (r == 4) {
                if (previous == -1 || !rom_card_relocate(code, previous, q - 128)) r = 1;
                else r = 0;
            }
            if (r) {
                *last = r;
                return card_transfer_end(fd, done, length);
            }
            previous = card_frame_for(p, f);
        }
        if (!rom_card_status_start(code)) {
            *last = 1;
            break;
        }
        r = CARD_WAIT_CODE();
        if (r == 4) r = rom_card_relocate(code, previous, q - 128) ? 0 : 1;
        if (r) {
            *last = r;
            break;
        }
        done += chunk;
        count -= chunk;
        s += chunk;
        buf += 128 * chunk;
    }
    return card_transfer_end(fd, done, length);
}
