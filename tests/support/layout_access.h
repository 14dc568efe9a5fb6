// The entry encoding the view descriptors give a perspective cell, for tests
// that call the perspective builder directly.
#pragma once

#include "layouts/view_layouts.h"

namespace dewarping_test {

inline dewarping::EntryUnit PerspectiveEncoding(int view, unsigned quality) {
    return dewarping::CellUnit(*dewarping::FindViewLayout(view),
                               dewarping::FilterForQuality(static_cast<int>(quality)));
}

}  // namespace dewarping_test
