// AVX2 plane kernels (placeholder until the vector loops land).
#include "remap/plane_kernels.h"

namespace dewarping {

PlaneSampler PickPlaneSamplerAvx2(SampleRule, int) { return nullptr; }
YuvToPackedRow PickYuvToPackedAvx2(int, int, int) { return nullptr; }

}  // namespace dewarping
