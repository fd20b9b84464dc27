/* A test disc's boot program that lists memory card 1 through the BIOS, as a game's save menu
 * does: the pad and card services are set up and started (pads off), the card file layer is
 * initialised, and "bu00:" is listed with firstfile/nextfile; each name is printed as
 * "card list: <name>", then "card list: N saves". Then it stays in a loop, as a game never
 * returns to the BIOS. The listing gives up after 16 names, so a directory walk that never ends
 * shows a count instead of hanging the program. */
int bios_printf(const char* format, ...);
unsigned bios_card_setup(unsigned pad_polling);
unsigned bios_card_start(void);
void bios_bu_init(void);

struct DirEntry {
    char name[20];
    int attr;
    int size;
    struct DirEntry* next;
    int head;
    char system[4];
};
struct DirEntry* bios_firstfile(const char* pattern, struct DirEntry* out);
struct DirEntry* bios_nextfile(struct DirEntry* entry);

int main(void) {
    static struct DirEntry entry;
    bios_card_setup(0);
    bios_card_start();
    bios_bu_init();
    int count = 0;
    for (struct DirEntry* e = bios_firstfile("bu00:*", &entry); e && count < 16; e = bios_nextfile(&entry)) {
        bios_printf("card list: %s\n", entry.name);
        ++count;
    }
    bios_printf("card list: %d saves\n", count);
    for (;;) {
    }
}
