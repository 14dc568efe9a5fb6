/* libm_trace: an LD_PRELOAD library that writes every call of the libm
   functions the geometry uses, with its argument and result bits, to the
   file named by LIBM_TRACE ("name arg [arg2] = result", hexadecimal bits).
   Run the same program on two machines (under qemu:
   qemu-aarch64 -E LD_PRELOAD=... -E LIBM_TRACE=...), then
   sort -u each trace and compare: an argument that appears in both with
   different results names the function whose last bits differ.

     cc -O2 -shared -fPIC tests/cross/libm_trace.c -o libm_trace.so -ldl
     aarch64-linux-gnu-gcc -O2 -shared -fPIC tests/cross/libm_trace.c -o libm_trace.arm64.so -ldl

   A tool for investigations, not built by default. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILE* trace_file(void) {
    static FILE* f;
    if (!f) {
        const char* name = getenv("LIBM_TRACE");
        f = fopen(name ? name : "/dev/null", "w");
    }
    return f;
}

static uint64_t dbits(double v) { uint64_t b; memcpy(&b, &v, sizeof b); return b; }
static uint32_t fbits(float v) { uint32_t b; memcpy(&b, &v, sizeof b); return b; }

#define D1(name)                                                                        \
    double name(double a) {                                                             \
        static double (*real)(double);                                                  \
        if (!real) real = (double (*)(double))dlsym(RTLD_NEXT, #name);                  \
        double r = real(a);                                                             \
        fprintf(trace_file(), #name " %016llx = %016llx\n", (unsigned long long)dbits(a), \
                (unsigned long long)dbits(r));                                          \
        return r;                                                                       \
    }
#define F1(name)                                                                        \
    float name(float a) {                                                               \
        static float (*real)(float);                                                    \
        if (!real) real = (float (*)(float))dlsym(RTLD_NEXT, #name);                    \
        float r = real(a);                                                              \
        fprintf(trace_file(), #name " %08x = %08x\n", fbits(a), fbits(r));              \
        return r;                                                                       \
    }
#define D2(name)                                                                        \
    double name(double a, double b) {                                                   \
        static double (*real)(double, double);                                          \
        if (!real) real = (double (*)(double, double))dlsym(RTLD_NEXT, #name);          \
        double r = real(a, b);                                                          \
        fprintf(trace_file(), #name " %016llx %016llx = %016llx\n",                     \
                (unsigned long long)dbits(a), (unsigned long long)dbits(b),             \
                (unsigned long long)dbits(r));                                          \
        return r;                                                                       \
    }
#define F2(name)                                                                        \
    float name(float a, float b) {                                                      \
        static float (*real)(float, float);                                             \
        if (!real) real = (float (*)(float, float))dlsym(RTLD_NEXT, #name);             \
        float r = real(a, b);                                                           \
        fprintf(trace_file(), #name " %08x %08x = %08x\n", fbits(a), fbits(b), fbits(r)); \
        return r;                                                                       \
    }

D1(sin) D1(cos) D1(tan) D1(asin) D1(acos) D1(atan)
F1(sinf) F1(cosf) F1(tanf) F1(asinf) F1(acosf) F1(atanf)
D2(atan2) D2(hypot) D2(pow)
F2(atan2f) F2(hypotf) F2(powf)

void sincos(double a, double* s, double* c) {
    static void (*real)(double, double*, double*);
    if (!real) real = (void (*)(double, double*, double*))dlsym(RTLD_NEXT, "sincos");
    real(a, s, c);
    fprintf(trace_file(), "sincos %016llx = %016llx %016llx\n", (unsigned long long)dbits(a),
            (unsigned long long)dbits(*s), (unsigned long long)dbits(*c));
}

void sincosf(float a, float* s, float* c) {
    static void (*real)(float, float*, float*);
    if (!real) real = (void (*)(float, float*, float*))dlsym(RTLD_NEXT, "sincosf");
    real(a, s, c);
    fprintf(trace_file(), "sincosf %08x = %08x %08x\n", fbits(a), fbits(*s), fbits(*c));
}
