/* Many short blocks for measuring the interpreter's cached blocks: twelve small kernels, each a
   loop of about 8 to 40 instructions with a data-dependent branch inside, run a few passes over a
   small table and called in turn `rounds` times, so that each pass enters two or three blocks and
   each block runs only a few words. Returns a checksum. */
static unsigned int t[16];

#define KERNEL(name, body)                                          \
    __attribute__((noinline)) static unsigned name(unsigned a) {    \
        for (int i = 0; i < 6; ++i) {                               \
            body                                                    \
        }                                                           \
        return a;                                                   \
    }

KERNEL(k0, if (t[i] & 1) a += t[i]; else a ^= i;)
KERNEL(k1, a ^= t[i] << 3; if (a & 2) t[i] += a;)
KERNEL(k2, a = (a << 1) ^ (t[i] >> 2); if ((int)a < 0) a = ~a; t[i + 1] = a + i;)
KERNEL(k3, unsigned v = t[i] + a; a = (a << 3) ^ (v >> 5) ^ (unsigned)i; if (v & 4) t[i] = v + (v << 5);)
KERNEL(k4, a += t[i] ^ t[i + 2]; if (a & 8) a = (a >> 7) | (a << 25); t[i + 2] = a - t[i];)
KERNEL(k5, unsigned v = t[i] | a; unsigned w = t[i + 1] & ~a; if (v > w) a = v + w + (a >> 3); else a -= w;
       t[i] = w ^ v; t[i + 1] = a;)
KERNEL(k6, unsigned v = t[i]; a = a * 5u + v; if (a & 16) a ^= a >> 11; a += a << 3; a ^= a >> 4; t[i] = a;)
KERNEL(k7, unsigned v = t[i] + t[i + 1] + t[i + 2]; a = (a ^ v) + (v << 2) - (a >> 1); if (v & 32) t[i + 3] = v ^ a;
       t[i] = a + 7;)
KERNEL(k8, unsigned v = t[i]; unsigned w = t[i + 4]; a += (v >> 3) ^ (w << 2); a ^= (a << 7) + v; if (a & 64) w += a >> 9;
       t[i + 4] = w; t[i] = v + w + a; a = (a << 5) | (a >> 27);)
KERNEL(k9, unsigned v = t[i]; unsigned w = t[i + 5]; unsigned x = t[i + 3]; a = a + v - w; x ^= a << 4; w = (w >> 1) + x;
       if (x & 1) a ^= w + (x >> 3); t[i + 5] = w; t[i + 3] = x; t[i] = a ^ v; a += (a >> 13) ^ 0x9E37;)
KERNEL(k10, unsigned v = t[i] ^ a; unsigned w = (v << 6) + (v >> 2) + t[i + 1]; unsigned x = w ^ (w >> 8) ^ t[i + 2];
        unsigned y = x + (x << 3) + (a >> 5); if (y & 2) a = (a << 2) ^ y ^ (v >> 1); t[i] = y; t[i + 1] = x;
        t[i + 2] = w + a;)
KERNEL(k11, unsigned v = t[i]; unsigned w = t[i + 1]; unsigned x = t[i + 2]; unsigned y = t[i + 3]; v += w ^ a; w += x ^ v;
        if (w & 4) x += y ^ w; y += v ^ x; a = (a >> 3) + (v ^ w ^ x ^ y); t[i] = y; t[i + 1] = x; t[i + 2] = w;
        t[i + 3] = v;)

unsigned int main(unsigned int rounds) {
    unsigned int a = 1;
    for (unsigned int r = 0; r < rounds; ++r) {
        a = k0(a);
        a = k1(a);
        a = k2(a);
        a = k3(a);
        a = k4(a);
        a = k5(a);
        a = k6(a);
        a = k7(a);
        a = k8(a);
        a = k9(a);
        a = k10(a);
        a = k11(a);
    }
    return a;
}
