// The entry encoding the view descriptors give a perspective cell, for tests
// that call the perspective builder directly.
#pragma once

#include "layouts/view_layouts.h"

namespace dewarping_test {

inline dewarping::EntryEncoding PerspectiveEncoding(int view, unsigned quality) {
    return dewarping::CellEncoding(*dewarping::FindViewLayout(view), quality);
}

}  // namespace dewarping_test
