// The smallest host: one synthetic 1280 x 960 frame in, one view out as PPM.
// Usage: host_example OUT.ppm [view 0-6]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dewarping.h"

// Exits 2 on a missing path, 1 when Update or the output file fails, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.ppm [view 0-6]\n", argv[0]);
        return 2;
    }
    const int w = 1280, h = 960;
    std::vector<unsigned char> frame(w * h * 3), screen(w * h * 4);
    for (int y = 0; y < h; ++y)  // a test card: a checkerboard with a gradient
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &frame[(y * w + x) * 3];
            // Squares are 64 pixels wide: x = 64, y = 0 sums to 1 and is dark, while x = 64, y =
            // 64 sums to 2 and shows the gradient.
            const bool dark = ((x / 64) + (y / 64)) % 2;
            p[0] = dark ? 40 : static_cast<unsigned char>(x * 255 / w);
            p[1] = dark ? 40 : static_cast<unsigned char>(y * 255 / h);
            p[2] = dark ? 40 : 200;
        }

    CDewarping dw;
    dw.Initialize();
    dw.SetCameraPosition(POSITION_CEILING);
    dw.SetViewQuality(1);
    dw.SetViewType(argc > 2 ? static_cast<eView>(std::atoi(argv[2])) : VIEW_QUAD);
    // Both descriptors point into the vectors' storage, so neither vector may be resized before
    // Update has run.
    tagBuffer in = {frame.data(), w, h, 3};
    tagBuffer out = {screen.data(), w, h, 4};
    dw.SetInputParams(&in);
    dw.SetOutputParams(&out);
    const DewarpResult r = dw.Update();
    if (r != RESULT_SUCCESS) {
        std::fprintf(stderr, "Update: %s\n", dw.GetErrorString(r));
        return 1;
    }

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    // P6 holds three bytes per pixel, so the fourth is skipped: pixel 2 writes bytes 8 to 10.
    for (int i = 0; i < w * h; ++i) std::fwrite(&screen[i * 4], 1, 3, f);
    // Closing flushes what is still buffered, so a write failing only then also gives 1.
    return std::fclose(f) == 0 ? 0 : 1;
}
