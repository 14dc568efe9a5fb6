#include "remap/remap_table.h"

#include <new>
#include <stdexcept>

namespace dewarping {

bool SizeTable(RemapTable& table, int width, int height) {
    const std::size_t entries =
        width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                                : 0;
    // Built aside and swapped in, so that a failure leaves the old table and
    // a smaller output gives its memory back.
    std::vector<std::int32_t> xs, ys;
    try {
        xs.assign(entries, 0);
        ys.assign(entries, 0);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {  // more entries than a vector can hold
        return false;
    }
    table.xTable.swap(xs);
    table.yTable.swap(ys);
    table.width = entries != 0 ? width : 0;
    table.height = entries != 0 ? height : 0;
    table.ready = false;
    table.packed = PackedEntries{};
    return true;
}

}  // namespace dewarping
