/* A CPU-bound loop that calls a small function on every step, for measuring what each guest call
   costs the interpreter: `rounds` times over a table, one call per entry. Returns a checksum. */
static unsigned int table[64];

__attribute__((noinline)) unsigned int mix(unsigned int v, unsigned int acc, unsigned int i) {
    return (acc << 3) ^ (v >> 5) ^ i;
}

unsigned int main(unsigned int rounds) {
    unsigned int acc = 1;
    for (unsigned int r = 0; r < rounds; ++r) {
        for (unsigned int i = 0; i < 64; ++i) {
            const unsigned int v = table[i] + acc;
            acc = mix(v, acc, i);
            table[i] = v * 33u;
        }
    }
    return acc;
}
