// The C mirror of CDewarping::SetResampling / GetResampling.
#include "dewarping.h"
#include "dewarping_c.h"

// The handle as dewarping_c.cpp defines it.
struct dewarp_handle {
    // A second definition of the same struct must match the other one member for member, or the
    // program breaks the one-definition rule.
    CDewarping dw;
};

// Int parameters let enumerators of two unrelated enum types be compared.
constexpr bool Same(int c, int cpp) { return c == cpp; }
// The casts below carry the number across unchanged, so a renumbered enumerator must stop the
// build here.
static_assert(Same(DEWARP_RESAMPLING_DEFAULT, CDewarping::RESAMPLING_DEFAULT) &&
                  Same(DEWARP_RESAMPLING_NEAREST, CDewarping::RESAMPLING_NEAREST) &&
                  Same(DEWARP_RESAMPLING_BILINEAR, CDewarping::RESAMPLING_BILINEAR) &&
                  Same(DEWARP_RESAMPLING_BICUBIC, CDewarping::RESAMPLING_BICUBIC),
              "resampling values");

dewarp_result dewarp_set_resampling(dewarp_handle* handle, dewarp_resampling filter,
                                    int antialias) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    // Any int reaches the member, which refuses the values outside its enum.
    return handle->dw.SetResampling(static_cast<CDewarping::eResampling>(filter), antialias != 0);
}

dewarp_result dewarp_get_resampling(const dewarp_handle* handle, dewarp_resampling* filter,
                                    int* antialias) {
    if (handle == nullptr || filter == nullptr || antialias == nullptr) return RESULT_NULL_POINTER;
    // Locals take the member's answer, so the caller's two outputs stay untouched unless the call
    // succeeds.
    CDewarping::eResampling f = CDewarping::RESAMPLING_DEFAULT;
    bool a = false;
    const dewarp_result r = handle->dw.GetResampling(f, a);
    if (r == RESULT_SUCCESS) {
        *filter = static_cast<dewarp_resampling>(f);
        *antialias = a ? 1 : 0;
    }
    return r;
}
