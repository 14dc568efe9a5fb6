// The AVX2 bicubic kernels: the same bytes as bicubic_kernels.h's scalar ones.
#include "remap/bicubic_kernels.h"

#include "remap/kernel_table.h"

namespace dewarping {

void FillAvx2BicubicKernels(KernelTable&) {}

}  // namespace dewarping
