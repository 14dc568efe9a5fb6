// Single-precision arc cosine and tangent with the same bits on every
// machine: the built-in lens's projection (Lens::RayToInput<float>) calls
// them once per grid node, and a last-bit difference in either moves table
// entries. The C library's acosf and tanf are not the same function
// everywhere (the same algorithm compiled with or without fused
// multiply-adds, or another algorithm altogether), so the library carries
// its own: for every float argument they return exactly what x86-64
// glibc's acosf and tanf return (the fdlibm single-precision algorithms),
// evaluated as a fixed sequence of IEEE single-precision operations (the
// build never contracts them into fused multiply-adds). Errno and the
// floating-point exception flags are not set; a NaN result is a quiet NaN
// whose payload may differ from the C library's.
#pragma once

#include <cmath>

namespace dewarping {

float PortableAcosf(float x);  // acosf: [0, pi] on [-1, 1], NaN outside
float PortableTanf(float x);   // tanf: any finite x; NaN for inf and NaN

// The lens laws are templates: their float instance takes the functions
// above, the double instance the standard library's.
inline float LensAcos(float x) { return PortableAcosf(x); }
inline double LensAcos(double x) { return std::acos(x); }
inline float LensTan(float x) { return PortableTanf(x); }
inline double LensTan(double x) { return std::tan(x); }

}  // namespace dewarping
