/* A CPU-bound loop for measuring the interpreter: word loads and stores in a small table, adds,
   shifts, logic and a multiply, `rounds` times over the table. Returns a checksum. */
static unsigned int table[64];

unsigned int main(unsigned int rounds) {
    unsigned int acc = 1;
    for (unsigned int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 64; ++i) {
            unsigned int v = table[i] + acc;
            acc = (acc << 3) ^ (v >> 5) ^ (unsigned int)i;
            table[i] = v * 33u;
        }
    }
    return acc;
}
