// Temporary stand-ins until the kernels land.
#include "remap/remap_passes.h"

namespace dewarping {

// Satisfies calls to five of the plane-frame passes with empty bodies: each returns at once, reads
// neither input nor table, and leaves the output pixels as they were, not black.
void RemapComposite(Sampling, const InputFrame&, const OutputFrame&, const RemapTable&) {}
void RemapWallComposite(Sampling, int, const InputFrame&, const OutputFrame&,
                        const RemapTable&) {}
void ScaleWholeCircle(const InputFrame&, const OutputFrame&) {}
void RemapDoublePanorama(Sampling, double, const InputFrame&, const OutputFrame&,
                         const RemapTable&) {}
void RemapWallPanorama(Sampling, const InputFrame&, const OutputFrame&, const RemapTable&) {}

}  // namespace dewarping
