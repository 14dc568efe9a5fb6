// The format passes allocate nothing per frame: operator new is counted in
// this test binary (a pass-through to malloc), and every pass over every
// format pair, after one warm-up frame that lets the band runner start its
// workers, must leave the count unchanged. A full-frame intermediate (an
// extra pass over the output) would need such an allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "color/yuv_rgb.h"
#include "support/plan_passes.h"
#include "remap/remap_reference.h"

namespace {
std::atomic<long> gNews{0};
}

void* operator new(std::size_t n) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    gNews.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n == 0 ? 1 : n);
}
// The replaced operator new takes its memory from malloc, so free is the
// matching release; GCC's optimiser cannot see that through the replacement.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using dewarping::FrameFormat;

// A frame of any format in one vector, planes packed one after the other.
struct Frame {
    std::vector<std::uint8_t> bytes;
    dewarping::Image<std::uint8_t> image;

    Frame(FrameFormat f, int w, int h) {
        const int planes = dewarping::PlaneCount(f);
        std::size_t size = 0, at[3] = {};
        for (int k = 0; k < planes; ++k) {
            at[k] = size;
            const int pw = k == 0 ? w : w / 2, ph = k == 0 ? h : h / 2;
            size += std::size_t(pw) * ph * dewarping::PlaneBytesPerPixel(f, k);
        }
        bytes.assign(size, 100);
        image.format = f;
        image.width = w;
        image.height = h;
        for (int k = 0; k < planes; ++k) {
            auto& p = image.planes[k];
            p.pixels = bytes.data() + at[k];
            p.width = k == 0 ? w : w / 2;
            p.height = k == 0 ? h : h / 2;
            p.bytesPerPixel = dewarping::PlaneBytesPerPixel(f, k);
            const std::uint8_t black = dewarping::IsYuv(f) ? (k == 0 ? 16 : 128) : 0;
            for (auto& b : p.black) b = black;
        }
    }
    dewarping::InputImage In() const {
        dewarping::InputImage in;
        in.format = image.format;
        in.width = image.width;
        in.height = image.height;
        for (int k = 0; k < 3; ++k) {
            const auto& p = image.planes[k];
            in.planes[k] = dewarping::InputFrame{p.pixels, p.width, p.height, p.bytesPerPixel,
                                                 p.stride, {p.black[0], p.black[1], p.black[2], p.black[3]}};
        }
        return in;
    }
};

TEST(FormatPassAllocations, NoneAfterTheFirstFrame) {
    {  // the counter sees this binary's allocations
        const long before = gNews.load();
        ::operator delete(::operator new(16));
        ASSERT_EQ(gNews.load() - before, 1);
    }
    const dewarping::ColorCoeffs cc = dewarping::DeriveColorCoeffs(
        dewarping::ColorMatrix::kBt601, dewarping::ColorRange::kLimited);
    const int inW = 320, inH = 240, w = 200, h = 120;
    dewarping::RemapTable t = dewarping_test::MakeTable(w, h);
    dewarping_test::FillRandomTable(t, inW, inH, true, 3);
    dewarping::BandOptions bands;
    bands.processors = 4;
    for (int i = 0; i < dewarping::kFrameFormatCount; ++i) {
        for (int o = 0; o < dewarping::kFrameFormatCount; ++o) {
            const Frame in(static_cast<FrameFormat>(i), inW, inH);
            Frame out(static_cast<FrameFormat>(o), w, h);
            Frame same(static_cast<FrameFormat>(o), inW, inH);
            const dewarping::InputImage src = in.In();
            auto all = [&] {
                using dewarping::Filter;
                dewarping_test::RemapComposite(Filter::kBilinear, src, out.image, cc, t, bands);
                dewarping_test::RemapWallComposite(Filter::kNearest, 7, src, out.image, cc, t, bands);
                dewarping_test::RemapDoublePanorama(Filter::kBilinear, 1.0, src, out.image, cc, t,
                                               bands);
                dewarping_test::RemapWallPanorama(Filter::kBilinear, src, out.image, cc, t, bands);
                dewarping_test::ScaleWholeCircle(src, out.image, cc, bands);
                dewarping_test::PassthroughCopy(src, same.image, cc, bands);
            };
            all();  // warm-up: the band runner may start its workers
            const long before = gNews.load();
            for (int frame = 0; frame < 3; ++frame) all();
            EXPECT_EQ(gNews.load() - before, 0) << "formats " << i << " -> " << o;
        }
    }
}

}  // namespace
