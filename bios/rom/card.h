/* card.h — the memory-card driver's fixed RAM and the helpers its C and assembly sources share.

   A card is 1024 frames of 128 bytes; 64 frames make a block. Frame 0 is the header ("MC"),
   frames 1..15 the directory (frame i + 1 describes block i + 1), 16..35 the relocation list and
   36..55 the replacement frames. Every frame ends with the XOR of its first 127 bytes.

   Everything a card holds is outside input: a chain link outside 0..14 other than -1 ends the
   chain wherever one is walked, so that a damaged card never steers a store outside the port's
   tables. */
#pragma once
#include "vesbios_layout.h"

#define CARD_AUTOFORMAT 0x4BA0
#define CARD_STATE      0x4BA4 /* + 4p: job state */
#define CARD_JOB_FD     0x4BAC /* + 4p: descriptor of the asynchronous job */
#define CARD_JOB_BUF    0x4BB4 /* + 4p: buffer of the frame in flight */
#define CARD_JOB_FRAME  0x4BBC /* + 4p: frame sent to the card */
#define CARD_JOB_COUNT  0x4BC4 /* + 4p: frames not yet completed */
#define CARD_JOB_OFFSET 0x4BCC /* + 4p: file frame of the frame in flight */
#define CARD_DONE       0x4C00 /* set by every card interrupt */
#define CARD_LOAD_COUNT 0x4C78 /* + 4p */
#define CARD_LOAD_STEP  0x4C80 /* + 4p: 1 header, 2 directory, 3 relocation list */
#define CARD_RELOC      0x4C88 /* + 80p: 20 words, -1 free, -2 failed */
#define CARD_FRAME_BUF  0x4D28 /* + 128p */
#define CARD_DIR        0x4E28 /* + 480p: 15 entries of 32 bytes */
#define CARD_LAST_WAIT  0x51E8 /* + 4p */
#define CARD_MATCH      0x51F0
#define CARD_PATTERN    0x51F4 /* 20 characters and a NUL */
#define CARD_FLAG_ERROR 0xAEA0
#define CARD_FLAG_TIMEOUT 0xAEA4
#define CARD_FLAG_NEW   0xAEA8
#define CARD_EVENT      0xF4000001

/* Directory entry states: the high nibble is the class, the low one the block's place in its file.
   The write-back's codes use the first- and middle-block states: which pass writes the entry. */
#define CARD_IN_USE         0x50 /* class: a block of a live file */
#define CARD_FIRST_BLOCK    0x51
#define CARD_MIDDLE_BLOCK   0x52
#define CARD_LAST_BLOCK     0x53
#define CARD_FREE           0xA0 /* class: a free or deleted block; as a state, a free block */
#define CARD_DELETED_FIRST  0xA1
#define CARD_DELETED_MIDDLE 0xA2
#define CARD_DELETED_LAST   0xA3
#define CARD_CLASS(state) ((state) & 0xF0)

#ifndef __ASSEMBLER__

#define CARD_WORD(a) (*(volatile int*)(a))
#define CARD_PORT(code) ((code) / 16)

struct card_entry {
    int state; /* CARD_FIRST_BLOCK .. CARD_DELETED_LAST */
    int size;  /* bytes, in the first block */
    short next; /* next block, -1 ends the chain */
    char name[20]; /* NUL-padded; 20 characters have no NUL */
    char unused[2];
};

/* The file layer's descriptor record, as the card device sees it. */
struct card_fd {
    int flags; /* 0x8000: asynchronous transfers */
    int unit;  /* port code */
    int unused8, unused12;
    int pos;   /* bytes */
    int unused20;
    int error;
    int device;
    int size;  /* bytes */
    int first; /* first block */
    int number; /* the descriptor's number: the class of its job-done event */
};

#define CARD_DIR_OF(p) ((struct card_entry*)(CARD_DIR + 480 * (p)))
#define CARD_RELOC_OF(p) ((volatile int*)(CARD_RELOC + 80 * (p)))
#define CARD_BUF_OF(p) ((unsigned char*)(CARD_FRAME_BUF + 128 * (p)))
#define CARD_STATE_OF(p) CARD_WORD(CARD_STATE + 4 * (p))
#define CARD_LINK_OK(l) ((unsigned)(l) < 15u)

/* Kernel services by number, through the call vectors. */
int rom_card_b0(int a0, int a1, int a2, int n);
int rom_card_c0(int a0, int n);

/* Routines of the ROM by their fixed entries. */
#define CARD_FLAGS_RESET() ((int (*)(void))VB_F_rom_card_flags_reset)()
#define CARD_WAIT() ((int (*)(void))VB_F_rom_card_wait_done)()
#define CARD_WAIT_CODE() ((int (*)(void))VB_F_rom_card_wait_code)()
#define CARD_CHECK_BYTE(b) ((int (*)(void*))VB_F_rom_card_check_byte)(b)
#define CARD_CHECK_TEST(b) ((int (*)(const void*))VB_F_rom_card_check_test)(b)
#define CARD_FINISH(p, spec) ((int (*)(int, int))VB_F_rom_card_finish)(p, spec)

void* rom_zero_fill(void* p, int n);
void* rom_memcpy(void* d, const void* s, int n);
int rom_setjmp(int* context) __attribute__((returns_twice));
void rom_longjmp(int* context, int value) __attribute__((noreturn));

int rom_card_chain_repair(int p, int i);
int rom_card_format(int code);
int rom_card_relocate(int code, int frame, const void* data);
int rom_card_dir_load(int code);
int rom_card_status_start(int code);
int rom_card_write_back(int code, const int* codes);
int rom_card_check(int code);
int rom_card_search(int code, int first, const char* pattern);
int rom_card_chain_frame(int p, int block, int offset);
int rom_card_reloc_frame(int p, int frame);
int rom_card_frame_to_use(int p, int block, int offset);
void rom_card_recount(int p, int* counts, int keep_deleted);
int rom_card_next(struct card_fd* fd, char* record);

#endif
