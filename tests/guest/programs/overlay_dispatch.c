/* A guest program for the overlay dispatcher's test: main(n) calls one hot function n times, each
   call reading, changing and storing one word of a table and returning a mix of it, and returns the
   last result. A compiled module covers the hot function (unit_hot_step, in overlay_dispatch_hot.S),
   so the calls run natively while the rest is interpreted. */
extern unsigned int unit_hot_step(unsigned int* cell, unsigned int x);

static unsigned int table[16];

unsigned int main(unsigned int n) {
    unsigned int acc = 0x1234;
    for (unsigned int i = 0; i < n; ++i) acc = unit_hot_step(&table[i & 15], acc + i);
    return acc;
}
