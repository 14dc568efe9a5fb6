// libm_pin: an LD_PRELOAD library that gives acosf and tanf the same result
// on every machine: the double-precision function's value rounded to single
// precision (x86-64's and aarch64's glibc give the same double bits for the
// arguments the views pass, and so the same floats).
//
// glibc's acosf and tanf differ in the last bit between x86-64 and aarch64
// for about 1 argument in 80 of those the built-in lens's projection
// (Lens::RayToInput<float>, src/lens/lens.h) passes, which is why the
// library carries its own (src/lens/portable_math.h). scripts/test-arm64
// compares the two builds' bytes as built, and again with this library
// loaded on both sides: should the two ever differ, a difference that
// pinning removes points at a call to the C library's acosf or tanf.
extern "C" {
double acos(double);
double tan(double);

float acosf(float x) { return static_cast<float>(acos(static_cast<double>(x))); }
float tanf(float x) { return static_cast<float>(tan(static_cast<double>(x))); }
}
