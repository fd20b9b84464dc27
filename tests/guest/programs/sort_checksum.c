/* Fills a buffer from a linear congruential generator, sorts it with a shell sort, and folds the
   sorted words, their halfwords and bytes into one checksum. The host test computes the same. */
#define COUNT 512

static unsigned int buffer[COUNT];

static unsigned int next_random(unsigned int* state) {
    *state = *state * 1103515245u + 12345u;
    return *state ^ (*state >> 16);
}

static void shell_sort(unsigned int* a, int n) {
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; ++i) {
            unsigned int v = a[i];
            int j = i;
            for (; j >= gap && a[j - gap] > v; j -= gap) a[j] = a[j - gap];
            a[j] = v;
        }
    }
}

unsigned int main(void) {
    unsigned int state = 0x2545F491u;
    for (int i = 0; i < COUNT; ++i) buffer[i] = next_random(&state);
    shell_sort(buffer, COUNT);

    unsigned int sum = 0;
    const unsigned short* halves = (const unsigned short*)buffer;
    const signed char* bytes = (const signed char*)buffer;
    for (int i = 0; i < COUNT; ++i) {
        sum = (sum << 5 | sum >> 27) ^ buffer[i];
        sum += halves[2 * i + 1] * 3u;
        sum -= (unsigned int)(int)bytes[4 * i + 2];
        if ((int)buffer[i] < 0) sum ^= 0x9E3779B9u;
    }
    return sum;
}
