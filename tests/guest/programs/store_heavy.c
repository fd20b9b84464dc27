/* A store-heavy loop for measuring the cost of the store hook in the interpreter: each pass fills
   a 256-word table with words, halves and bytes (three stores per word read), `rounds` times.
   Returns a checksum. */
static unsigned int words[256];
static unsigned short halves[256];
static unsigned char bytes[256];

unsigned int main(unsigned int rounds) {
    unsigned int acc = 7;
    for (unsigned int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 256; ++i) {
            acc = acc * 5u + (unsigned int)i;
            words[i] = acc;
            halves[i] = (unsigned short)(acc >> 8);
            bytes[i] = (unsigned char)acc;
        }
        acc ^= words[r & 255];
    }
    return acc;
}
