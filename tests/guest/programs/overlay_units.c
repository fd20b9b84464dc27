/* Guest functions for the overlay loader's test: three small functions that a compiled module
   covers, and, when asked, a store that rewrites the first instruction of the last one, as a game
   that patches its own code does. Returns a checksum of what the functions computed. */
static unsigned int data[8] = {3, 1, 4, 1, 5, 9, 2, 6};

__attribute__((noinline, noclone)) unsigned int unit_sum(const unsigned int* p, unsigned int n) {
    unsigned int acc = 0;
    for (unsigned int i = 0; i < n; ++i) acc += p[i] * (i + 1);
    return acc;
}

__attribute__((noinline, noclone)) unsigned int unit_mix(unsigned int x) { return (x << 7) ^ (x >> 3) ^ 0x9E3779B9u; }

__attribute__((noinline, noclone)) unsigned int unit_spare(unsigned int x) { return x * 5u + 1u; }

unsigned int main(unsigned int patch) {
    unsigned int acc = unit_sum(data, 8);
    acc = unit_mix(acc) + unit_spare(acc);
    if (patch) {
        volatile unsigned int* code = (volatile unsigned int*)(unsigned int)unit_spare;
        *code ^= 1u;
    }
    return acc;
}
