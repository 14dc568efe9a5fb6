// Every pass on frames whose rows are padded: the input's padding holds junk
// that must never reach the output, the output's padding must come out
// untouched, and the pixels must equal those the same pass draws on packed
// rows (itself checked against the plain-loop oracle elsewhere). Both frames
// end at a guard page right after their last row's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/plan_passes.h"
#include "remap/remap_reference.h"

namespace {

using dewarping::Filter;
using dewarping::InputFrame;
using dewarping::OutputFrame;
using dewarping::RemapTable;
using namespace dewarping_test;

using Pass = std::function<void(const InputFrame&, const OutputFrame&, const RemapTable&)>;

// One table entry: the lambda in run gives each pass the same signature, so the test can call it
// twice, on packed and then on padded rows.
struct PassCase {
    const char* name;
    // Reaches only FillRandomTable. The filter is fixed separately inside run, so a change to one
    // has to be matched in the other.
    bool bilinear;
    bool sameSize;  // the pass needs output size == input size
    Pass run;
};

const PassCase kPasses[] = {
    {"CompositeNearest", false, false,
     [](const InputFrame& i, const OutputFrame& o, const RemapTable& t) {
         dewarping_test::RemapComposite(Filter::kNearest, i, o, t);
     }},
    {"CompositeBilinear", true, false,
     [](const InputFrame& i, const OutputFrame& o, const RemapTable& t) {
         dewarping_test::RemapComposite(Filter::kBilinear, i, o, t);
     }},
    {"WallComposite", true, false,
     [](const InputFrame& i, const OutputFrame& o, const RemapTable& t) {
         dewarping_test::RemapWallComposite(Filter::kBilinear, o.height / 2, i, o, t);
     }},
    {"DoublePanorama", true, false,
     [](const InputFrame& i, const OutputFrame& o, const RemapTable& t) {
         dewarping_test::RemapDoublePanorama(Filter::kBilinear, 1.0, i, o, t);
     }},
    {"WallPanorama", false, false,
     [](const InputFrame& i, const OutputFrame& o, const RemapTable& t) {
         dewarping_test::RemapWallPanorama(Filter::kNearest, i, o, t);
     }},
    {"WholeCircleScaled", false, false,
     [](const InputFrame& i, const OutputFrame& o, const RemapTable&) {
         // The table parameter is unnamed because this pass works from the two frames alone; the
         // test builds a table all the same.
         dewarping_test::ScaleWholeCircle(i, o);
     }},
    {"Passthrough", false, true,
     [](const InputFrame& i, const OutputFrame& o, const RemapTable&) {
         dewarping_test::PassthroughCopy(i, o);
     }},
};

// A padded copy of `img` in guarded memory, padding filled with `fill`.
struct Padded {
    // The last row gets no padding: 19x14 at 3 bytes with pad 13 has stride 70 and size 70 * 13 +
    // 57 = 967, so the byte after the last pixel is already outside the buffer.
    GuardedBuffer buffer;
    // Declared after buffer and therefore initialised after it, which is why the size expression
    // spells out width * bpp + pad instead of reading stride.
    int stride;
    Padded(const Image& img, int pad, std::uint8_t fill)
        : buffer(std::size_t(img.width * img.bpp + pad) * (img.height - 1) +
                 std::size_t(img.width) * img.bpp),
          stride(img.width * img.bpp + pad) {
        // The fill has to come first: the row copies then overwrite it where pixels belong, and
        // only the gaps between rows keep it.
        std::memset(buffer.data(), fill, buffer.size());
        for (int r = 0; r < img.height; ++r) {
            std::memcpy(buffer.data() + std::size_t(r) * stride, img.At(0, r),
                        std::size_t(img.width) * img.bpp);
        }
    }
};

TEST(StridedPasses, PaddedRowsGiveThePackedPixelsAndKeepThePadding) {
    for (const PassCase& pc : kPasses) {
        for (int ib : {3, 4}) {
            for (int ob : {3, 4}) {
                // A pad of 1 puts 4-byte input rows 77 bytes apart, so row starts do not stay on
                // 4-byte boundaries.
                for (int pad : {1, 13, 64}) {
                    Image in(19, 14, ib);
                    FillRandom(in.bytes, 7u + ib);
                    Image packedOut = pc.sameSize ? Image(19, 14, ob) : Image(23, 10, ob);
                    RemapTable t = MakeTable(packedOut.width, packedOut.height);
                    FillRandomTable(t, in.width, in.height, pc.bilinear, 11u + ob);
                    // This packed run supplies the expected pixels. The padded run below gets the
                    // same table and input pixels, so a difference can only come from the row
                    // layout.
                    pc.run(InOf(in.bytes.data(), in), OutOf(packedOut.bytes.data(), packedOut), t);

                    Padded input(in, pad, 0x5A);
                    // With 19 pixels of 3 bytes and pad 13, offsets 57 to 69 of a row are padding.
                    // The junk varies with position, so it does not act like one constant border
                    // colour.
                    for (std::size_t i = 0; i < input.buffer.size(); ++i) {
                        // Junk in the padding only.
                        if (i % input.stride >= std::size_t(in.width) * ib) {
                            input.buffer.data()[i] = static_cast<std::uint8_t>(i * 37);
                        }
                    }
                    // Copied for its shape only. The pixels are replaced by 0xA5, since leaving
                    // the expected ones in place would let a pass that writes nothing succeed.
                    Image blank = packedOut;
                    std::fill(blank.bytes.begin(), blank.bytes.end(), 0xA5);
                    Padded output(blank, pad, 0xC3);
                    InputFrame i = InOf(input.buffer.data(), in);
                    i.stride = input.stride;
                    OutputFrame o = OutOf(output.buffer.data(), packedOut);
                    o.stride = output.stride;
                    pc.run(i, o, t);
                    const std::string what = std::string(pc.name) + " " + std::to_string(ib) +
                                             "->" + std::to_string(ob) + " pad " +
                                             std::to_string(pad);
                    for (std::size_t k = 0; k < output.buffer.size(); ++k) {
                        // For 23 pixels of 3 bytes and pad 13 the stride is 82, so k = 151 gives
                        // row 1, byte 69: the first padding byte, expected to be 0xC3 still.
                        const std::size_t r = k / output.stride, c = k % output.stride;
                        const std::uint8_t want =
                            c < std::size_t(packedOut.width) * ob
                                ? packedOut.bytes[r * packedOut.width * ob + c]
                                : 0xC3;
                        ASSERT_EQ(output.buffer.data()[k], want) << what << " row " << r << " byte " << c;
                    }
                }
            }
        }
    }
}

}  // namespace
