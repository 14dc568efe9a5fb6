// The two encodings a table entry is written in, shared by every builder.
#pragma once

namespace dewarping {

enum class EntryEncoding {
    kWholePixel,  // whole input pixels, read by the nearest kernel
    kSubpixel,    // 1/32 pixel, read by the bilinear kernel
};

// Quality 0 renders with the nearest kernel (whole pixels), any other value
// with the bilinear kernel (1/32 pixel).
inline EntryEncoding EncodingForQuality(unsigned quality) {
    return quality == 0 ? EntryEncoding::kWholePixel : EntryEncoding::kSubpixel;
}

}  // namespace dewarping
