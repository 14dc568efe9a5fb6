// Tables for the layout and map tests: exactly the entries of one output,
// pre-filled with a marker no builder writes, so untouched entries show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "remap/remap_table.h"

namespace dewarping_test {

constexpr std::int32_t kGarbage = 0x5A5A5A5;

inline dewarping::RemapTable GarbageTable(int width, int height) {
    dewarping::RemapTable t;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    t.xTable.assign(n, kGarbage);
    t.yTable.assign(n, kGarbage);
    t.width = width;
    t.height = height;
    return t;
}

struct Entry {
    std::int32_t x;
    std::int32_t y;
    bool operator==(const Entry& o) const { return x == o.x && y == o.y; }
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "(" << e.x << ", " << e.y << ")";
}

inline Entry At(const dewarping::RemapTable& t, int column, int row) {
    const std::size_t i = static_cast<std::size_t>(row) * t.width + column;
    return {t.xTable[i], t.yTable[i]};
}

}  // namespace dewarping_test
