// dewarping_digest: renders a fixed list of configurations through the public
// interface and prints one line per configuration: its name and the FNV-1a
// 64 hash of the output bytes (padding included), or the result code of a
// setting the library refused. The input is a deterministic pattern (a
// gradient with per-pixel noise, so that an output byte changes when a
// source position moves by one step of the bilinear weights).
//
// Built for two machines (x86-64, and aarch64 under qemu by
// scripts/test-arm64), the two listings must be the same: the library
// promises the same bytes wherever it runs.
//
//   dewarping_digest [--filter TEXT]   only the configurations whose name holds TEXT
//
// Built as dewarping_digest_tables (with DEWARPING_DIGEST_TABLES, linked with
// the library's objects) it also prints the hash of the remap table behind
// each output, and --dump DIR writes each table (x entries, then y entries,
// 32-bit little-endian) to DIR/<configuration>.table, to find the entries
// that differ between two machines.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dewarping.h"
#if defined(DEWARPING_DIGEST_TABLES)
#include "support/engine_access.h"
#endif

namespace {

// Passing an earlier result as h continues that hash, so hashing two pieces in turn gives the same
// value as hashing them joined. With n of 0 the loop does not run: h comes back unchanged and p is
// not read, which lets the empty planes of a Frame go through. The multiplication wraps modulo
// 2^64 by design.
std::uint64_t Fnv1a(const std::uint8_t* p, std::size_t n,
                    std::uint64_t h = 14695981039346656037ull) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Spreads the bits of x so that neighbouring pixels get unrelated noise. It works on unsigned
// values, so the products wrap modulo 2^32 identically on all machines. Zero maps to zero.
std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Sample c of pixel (x, y) of the pattern, seeded by the plane.
std::uint8_t Pattern(int x, int y, int c) {
    // The coordinates become unsigned before they are multiplied, because 1000 * 73856093 already
    // overflows a signed int. Using c + 1 keeps the sample's term nonzero for c = 0.
    const std::uint32_t noise = Mix(static_cast<std::uint32_t>(x) * 73856093U ^
                                    static_cast<std::uint32_t>(y) * 19349663U ^
                                    static_cast<std::uint32_t>(c + 1) * 83492791U);
    // The gradient has a different slope for each c. At x = 4, y = 2, c = 0 it is (12 + 10) / 4 =
    // 5. For c above 5, which Frame passes for its third plane, the y weight is negative and base
    // can fall below zero.
    const int base = (x * (3 + c) + y * (5 - c)) / 4;
    // The noise adds 0 to 63, and the mask brings the sum into 0..255 even when it is negative:
    // -75 becomes 181.
    return static_cast<std::uint8_t>((base + static_cast<int>(noise & 63U)) & 255);
}

// Indexed by the numeric value of an eView, so the order must follow that enum and reach
// VIEW_PANORAMA_3RECT, where AllViews stops. The strings become part of the configuration names,
// so changing one changes the listing and what --filter matches.
const char* const kViewNames[] = {"360",   "single-pano", "double-pano", "quad",  "single-rect",
                                  "360-3", "pano-2",      "360-8",       "pano-3"};
// Indexed by the numeric value of an ePosition; AllViews casts 0, 1 and 2 to that type and takes
// the name from here.
const char* const kPositionNames[] = {"ceiling", "floor", "wall"};

std::string filter;
// Stays empty unless --dump is given, and an empty value turns the dump off.
std::string dumpDir;
// Counts printed lines, refusals included. A camera move in Lenses can add two, one for the
// default view and one for the moved one.
int lines = 0;

// A plain, case-sensitive substring test. Callers ask before they create the output and the
// CDewarping, so a filtered run skips the rendering of the rest.
bool Wanted(const std::string& name) {
    return filter.empty() || name.find(filter) != std::string::npos;
}

// The output's hash and, in the tables build, the table's.
// Bytes of an output: one span per plane.
struct Span {
    // Borrowed memory: the buffer has to stay alive until Print returns.
    const std::uint8_t* data;
    std::size_t size;
};

// Call this after a successful Update, while the buffers and the table still belong to that
// render. The spans are chained into one hash in list order, so their order matters but the
// boundaries between them leave no trace.
void Print(const CDewarping& dw, const std::string& name, std::initializer_list<Span> bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const Span& b : bytes) hash = Fnv1a(b.data, b.size, hash);
    std::printf("%-60s out %016llx", name.c_str(), static_cast<unsigned long long>(hash));
#if defined(DEWARPING_DIGEST_TABLES)
    const dewarping::RemapTable& t = dewarping_test::EngineOf(dw)->remap;
    // The number of entries in each of the two tables. The cast comes first so that the product is
    // computed in size_t rather than int.
    const std::size_t n = static_cast<std::size_t>(t.width) * t.height;
    // The entries are hashed as they lie in memory, so table hashes can be compared only between
    // machines of the same byte order. The y table continues the hash of the x table.
    std::uint64_t th = Fnv1a(reinterpret_cast<const std::uint8_t*>(t.xTable.data()),
                             n * sizeof(std::int32_t));
    th = Fnv1a(reinterpret_cast<const std::uint8_t*>(t.yTable.data()), n * sizeof(std::int32_t),
               th);
    std::printf(" table %dx%d %016llx", t.width, t.height, static_cast<unsigned long long>(th));
    if (!dumpDir.empty() && n > 0) {
        std::string file = name;
        // Turns the configuration name into a single file name; a '/' left in it would be taken as
        // a directory. "frame nv12 1000x750>i420 722x406 q0 ceiling quad" becomes
        // "frame_nv12_1000x750_i420_722x406_q0_ceiling_quad".
        for (char& c : file) {
            if (c == ' ' || c == '/' || c == '>' || c == '(' || c == ')' || c == ',') c = '_';
        }
        // The directory must already exist, since fopen does not create it. If the file cannot be
        // opened the dump is skipped and the listing line is still completed.
        if (FILE* f = std::fopen((dumpDir + "/" + file + ".table").c_str(), "wb")) {
            std::fwrite(t.xTable.data(), sizeof(std::int32_t), n, f);
            std::fwrite(t.yTable.data(), sizeof(std::int32_t), n, f);
            std::fclose(f);
        }
        // The output bytes go next to the table, spans back to back without a header, so this is
        // exactly the byte sequence that was hashed.
        if (FILE* f = std::fopen((dumpDir + "/" + file + ".out").c_str(), "wb")) {
            for (const Span& b : bytes) std::fwrite(b.data, 1, b.size, f);
            std::fclose(f);
        }
    }
#else
    (void)dw;
    (void)dumpDir;
#endif
    std::printf("\n");
    ++lines;
}

// A refusal takes a line of the listing like any output, so two machines that disagree on what is
// accepted also show up as a difference.
void Refused(const std::string& name, const char* call, DewarpResult r) {
    std::printf("%-60s refused %s %u\n", name.c_str(), call, static_cast<unsigned>(r));
    ++lines;
}

// A packed buffer of the pattern.
std::vector<std::uint8_t> PackedPattern(int w, int h, int bpp) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h * bpp);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < bpp; ++c) {
                // Rows follow each other without padding. With w = 1280 and bpp = 3, sample c = 1
                // of pixel (2, 1) lands at (1280 + 2) * 3 + 1 = 3847.
                v[(static_cast<std::size_t>(y) * w + x) * bpp + c] = Pattern(x, y, c);
            }
        }
    }
    return v;
}

// A frame of any format, each plane with padded rows; the padding of an
// output keeps its marker (part of the hash).
struct Frame {
    // Its plane pointers refer to the vectors below, so a copied Frame would still point into the
    // original's storage. The callers construct each Frame in place and pass the address of f. The
    // {} zeroes the fields the constructor does not set.
    tagFrame f{};
    std::vector<std::uint8_t> planes[3];
    int planeCount = 0;

    // With fill the rows hold the pattern, for an input; without it the whole buffer keeps the
    // marker, for an output. pad is the number of extra bytes after each row of each plane.
    Frame(ePixelFormat format, int w, int h, int pad, bool fill) {
        f.width = w;
        f.height = h;
        f.format = format;
        int rowBytes[3] = {0, 0, 0};
        int rows[3] = {h, 0, 0};
        // Chroma sizes are rounded up so that an odd last column or row still has a sample: a
        // width of 5 gives 3. The sizes used here, 1000x750 and 722x406, give 500x375 and 361x203.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        // A format without a case leaves planeCount at 0, and so no plane is allocated.
        switch (format) {
            case PIXEL_FORMAT_RGB24:
            case PIXEL_FORMAT_BGR24: rowBytes[0] = w * 3; planeCount = 1; break;
            case PIXEL_FORMAT_RGBA:
            case PIXEL_FORMAT_BGRA: rowBytes[0] = w * 4; planeCount = 1; break;
            case PIXEL_FORMAT_GRAY8: rowBytes[0] = w; planeCount = 1; break;
            case PIXEL_FORMAT_NV12:
                // The second plane holds two interleaved chroma bytes per 2x2 block, hence cw * 2
                // bytes a row over ch rows.
                rowBytes[0] = w; rowBytes[1] = cw * 2; rows[1] = ch; planeCount = 2;
                break;
            case PIXEL_FORMAT_I420:
                rowBytes[0] = w; rowBytes[1] = rowBytes[2] = cw; rows[1] = rows[2] = ch;
                planeCount = 3;
                break;
        }
        for (int p = 0; p < planeCount; ++p) {
            const int stride = rowBytes[p] + pad;
            // The marker covers rows and padding alike, including the padding after the last row.
            // For a 722x406 NV12 output with pad 7 the stride is 729, so the planes take 729 * 406
            // = 295974 and 729 * 203 = 147987 bytes.
            planes[p].assign(static_cast<std::size_t>(stride) * rows[p], 0xA5);
            if (fill) {
                for (int y = 0; y < rows[p]; ++y) {
                    for (int x = 0; x < rowBytes[p]; ++x) {
                        // Here x counts bytes, not pixels. The third argument is 0 or 1 in the
                        // first plane, 4 or 5 in the second and 8 or 9 in the third, so the planes
                        // differ from each other, and so do the two interleaved chroma samples of
                        // NV12.
                        planes[p][static_cast<std::size_t>(y) * stride + x] =
                            Pattern(x, y, p * 4 + x % 2);
                    }
                }
            }
            // Taken after assign, which may allocate new storage and would leave an earlier
            // pointer dangling.
            f.planes[p] = planes[p].data();
            f.strides[p] = stride;
        }
    }

    // The planes of the format, padding included (those it has not are empty).
    void Print(const CDewarping& dw, const std::string& name) const {
        ::Print(dw, name,
                {{planes[0].data(), planes[0].size()},
                 {planes[1].data(), planes[1].size()},
                 {planes[2].data(), planes[2].size()}});
    }

};

const char* FormatName(ePixelFormat f) {
    switch (f) {
        case PIXEL_FORMAT_RGB24: return "rgb24";
        case PIXEL_FORMAT_BGR24: return "bgr24";
        case PIXEL_FORMAT_RGBA: return "rgba";
        case PIXEL_FORMAT_BGRA: return "bgra";
        case PIXEL_FORMAT_GRAY8: return "gray8";
        case PIXEL_FORMAT_NV12: return "nv12";
        case PIXEL_FORMAT_I420: return "i420";
    }
    return "?";
}

// Shows the view and prints the output's hash, or what refused it.
bool Render(CDewarping& dw, const std::string& name, ePosition position, eView view,
            const std::uint8_t* out, std::size_t outBytes) {
    // The caller has already set input, output and quality on dw, and out must be the same memory
    // it gave as output, since that is what gets hashed. The view is selected before Update so
    // that the render uses it.
    DewarpResult r = dw.SelectView(position, view);
    if (r != RESULT_SUCCESS) {
        Refused(name, "SelectView", r);
        // False tells the caller that a refusal line was printed and out holds no result; Lenses
        // uses this to leave out the camera move.
        return false;
    }
    r = dw.Update();
    if (r != RESULT_SUCCESS) {
        Refused(name, "Update", r);
        return false;
    }
    Print(dw, name, {{out, outBytes}});
    return true;
}

// Every mounting and view, both qualities, through the tagBuffer setters.
void AllViews() {
    const int inW = 1280, inH = 960, outW = 640, outH = 480;
    std::vector<std::uint8_t> in = PackedPattern(inW, inH, 3);
    for (int quality = 0; quality <= 1; ++quality) {
        for (int outBpp = 3; outBpp <= 4; ++outBpp) {
            for (int p = 0; p < 3; ++p) {
                // The bound is inclusive, so VIEW_PANORAMA_3RECT has to be the highest view value
                // for the loop to cover them all.
                for (int v = 0; v <= VIEW_PANORAMA_3RECT; ++v) {
                    const std::string name = std::string("buffer 1280x960x3>640x480x") +
                                             std::to_string(outBpp) + " q" +
                                             std::to_string(quality) + " " + kPositionNames[p] +
                                             " " + kViewNames[v];
                    if (!Wanted(name)) continue;
                    std::vector<std::uint8_t> out(static_cast<std::size_t>(outW) * outH * outBpp);
                    // A new object for each configuration keeps settings from carrying over, so a
                    // hash does not depend on which configurations the filter let run before it.
                    // It is declared after out and therefore destroyed first.
                    CDewarping dw;
                    dw.Initialize();
                    tagBuffer bin{in.data(), inW, inH, 3};
                    tagBuffer bout{out.data(), outW, outH, outBpp};
                    dw.SetViewQuality(quality);
                    dw.SetInputParams(&bin);
                    dw.SetOutputParams(&bout);
                    Render(dw, name, static_cast<ePosition>(p), static_cast<eView>(v),
                           out.data(), out.size());
                }
            }
        }
    }
}

// Sizes of the tagBuffer lists, small to large, 3 and 4 bytes a pixel.
void BufferSizes() {
    struct Case {
        int inW, inH, inBpp, outW, outH, outBpp;
    };
    const Case cases[] = {
        {320, 240, 3, 160, 120, 3},     {640, 360, 4, 480, 360, 3},
        {800, 600, 3, 960, 720, 4},     {1024, 768, 4, 1024, 768, 4},
        {1920, 1080, 3, 1280, 960, 3},  {2048, 1536, 4, 1920, 1440, 4},
    };
    const struct {
        ePosition position;
        eView view;
    } views[] = {{POSITION_CEILING, VIEW_QUAD},
                 {POSITION_WALL, VIEW_SINGLE_PANORAMA},
                 {POSITION_FLOOR, VIEW_360_3RECT}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> in = PackedPattern(c.inW, c.inH, c.inBpp);
        // One buffer serves the three views of a size and is not cleared in between, so a hash
        // stands for its own view alone as long as the render writes every byte.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.outW) * c.outH * c.outBpp);
        for (const auto& v : views) {
            const std::string name =
                "buffer " + std::to_string(c.inW) + "x" + std::to_string(c.inH) + "x" +
                std::to_string(c.inBpp) + ">" + std::to_string(c.outW) + "x" +
                std::to_string(c.outH) + "x" + std::to_string(c.outBpp) + " q1 " +
                kPositionNames[v.position] + " " + kViewNames[v.view];
            if (!Wanted(name)) continue;
            CDewarping dw;
            dw.Initialize();
            tagBuffer bin{in.data(), c.inW, c.inH, c.inBpp};
            tagBuffer bout{out.data(), c.outW, c.outH, c.outBpp};
            dw.SetViewQuality(1);
            DewarpResult r = dw.SetInputParams(&bin);
            // The output is set only if the input was accepted, so r holds the first refusal.
            if (r == RESULT_SUCCESS) r = dw.SetOutputParams(&bout);
            if (r != RESULT_SUCCESS) {
                Refused(name, "SetInputParams/SetOutputParams", r);
                continue;
            }
            Render(dw, name, v.position, v.view, out.data(), out.size());
        }
    }
}

// tagFrame inputs and outputs of every format, odd sizes, padded rows.
void Frames() {
    const ePixelFormat formats[] = {PIXEL_FORMAT_NV12, PIXEL_FORMAT_I420, PIXEL_FORMAT_RGB24,
                                    PIXEL_FORMAT_RGBA, PIXEL_FORMAT_GRAY8};
    const struct {
        ePosition position;
        eView view;
    } views[] = {{POSITION_CEILING, VIEW_QUAD},
                 {POSITION_CEILING, VIEW_360},
                 {POSITION_WALL, VIEW_PANORAMA_2RECT}};
    // Five input formats, five output formats, two qualities and three views make 150
    // configurations.
    for (ePixelFormat inFormat : formats) {
        // The input is padded by 12 bytes and the output by 7, so a stride mistaken for the row
        // width, or for the other frame's stride, changes the result. An RGB24 output row is 722 *
        // 3 = 2166 bytes with a stride of 2173.
        Frame in(inFormat, 1000, 750, 12, true);
        for (ePixelFormat outFormat : formats) {
            for (int quality = 0; quality <= 1; ++quality) {
                for (const auto& v : views) {
                    const std::string name = std::string("frame ") + FormatName(inFormat) +
                                             " 1000x750>" + FormatName(outFormat) +
                                             " 722x406 q" + std::to_string(quality) + " " +
                                             kPositionNames[v.position] + " " +
                                             kViewNames[v.view];
                    if (!Wanted(name)) continue;
                    // Made anew for each configuration so that its padding and unwritten bytes
                    // start from the marker.
                    Frame out(outFormat, 722, 406, 7, false);
                    CDewarping dw;
                    dw.Initialize();
                    dw.SetViewQuality(quality);
                    DewarpResult r = dw.SetInputFrame(&in.f);
                    if (r == RESULT_SUCCESS) r = dw.SetOutputFrame(&out.f);
                    if (r != RESULT_SUCCESS) {
                        Refused(name, "SetInputFrame/SetOutputFrame", r);
                        continue;
                    }
                    // Render is not used here because it hashes a single span, while a frame can
                    // have up to three planes.
                    r = dw.SelectView(v.position, v.view);
                    if (r == RESULT_SUCCESS) r = dw.Update();
                    if (r != RESULT_SUCCESS) {
                        Refused(name, "SelectView/Update", r);
                        continue;
                    }
                    out.Print(dw, name);
                }
            }
        }
    }
    // BT.709 full range, both ways.
    for (ePixelFormat yuv : {PIXEL_FORMAT_NV12, PIXEL_FORMAT_I420}) {
        const std::string name = std::string("frame ") + FormatName(yuv) +
                                 " bt709-full 1000x750>rgba 722x406 q1 ceiling quad";
        if (!Wanted(name)) continue;
        Frame in(yuv, 1000, 750, 0, true);
        // Set before SetInputFrame, which is the call that hands the frame description to the
        // library. The frames above leave both fields at the zero that tagFrame's {} gives them.
        in.f.matrix = COLOR_MATRIX_BT709;
        in.f.range = COLOR_RANGE_FULL;
        Frame out(PIXEL_FORMAT_RGBA, 722, 406, 0, false);
        CDewarping dw;
        dw.Initialize();
        dw.SetViewQuality(1);
        dw.SetInputFrame(&in.f);
        dw.SetOutputFrame(&out.f);
        if (dw.SelectView(POSITION_CEILING, VIEW_QUAD) == RESULT_SUCCESS &&
            dw.Update() == RESULT_SUCCESS) {
            out.Print(dw, name);
        } else {
            Refused(name, "Update", 0);
        }
    }
}

// Calibrated lenses, a mount correction and moved cameras.
void Lenses() {
    // The {} zeroes what is not assigned below, so the coefficients and table entries this
    // projection leaves unset have a defined value.
    tagLens equisolid{};
    equisolid.projection = LENS_PROJECTION_EQUISOLID;
    // The centre is deliberately off the middle of the 1280x960 input: it differs from (640, 480)
    // by +12.25 and -8.5, with fractions that do not fall on whole coordinates.
    equisolid.centerX = 652.25;
    equisolid.centerY = 471.5;
    equisolid.radius = 462.0;
    equisolid.fieldOfView = 187.0;
    equisolid.pixelFactor = 1.015;

    tagLens polynomial{};
    polynomial.projection = LENS_PROJECTION_POLYNOMIAL;
    polynomial.centerX = 636.0;
    polynomial.centerY = 484.75;
    polynomial.radius = 470.0;
    polynomial.fieldOfView = 190.0;
    polynomial.pixelFactor = 1.0;
    polynomial.k[0] = -0.018;
    polynomial.k[1] = 0.0042;
    polynomial.k[2] = -0.0007;
    polynomial.k[3] = 0.00002;

    tagLens table{};
    table.projection = LENS_PROJECTION_TABLE;
    table.centerX = 640.5;
    table.centerY = 478.0;
    table.radius = 455.0;
    table.fieldOfView = 180.0;
    table.pixelFactor = 0.99;
    // Both columns rise from row to row, and the last first-column value, 90, is half of the
    // fieldOfView of 180.
    const double samples[][2] = {{15, 0.26}, {30, 0.51}, {45, 0.745}, {60, 0.96}, {75, 1.15},
                                 {90, 1.31}};
    // Must match the number of rows in samples and the bound of the copy loop below.
    table.tablePoints = 6;
    for (int i = 0; i < 6; ++i) table.table[i] = {samples[i][0], samples[i][1]};

    // The lens pointers refer to the locals above, which live until the function returns. The last
    // entry reuses the equisolid lens, so its lines differ from the first entry's only through the
    // tilt and roll.
    const struct {
        const char* name;
        const tagLens* lens;
        double tilt, roll;
    } lenses[] = {{"equisolid", &equisolid, 0, 0},
                  {"polynomial", &polynomial, 0, 0},
                  {"table", &table, 0, 0},
                  {"equisolid mount 12,-5", &equisolid, 12, -5}};
    const struct {
        ePosition position;
        eView view;
    } views[] = {{POSITION_CEILING, VIEW_QUAD},
                 {POSITION_CEILING, VIEW_DOUBLE_PANORAMA},
                 {POSITION_WALL, VIEW_SINGLE_PANORAMA},
                 {POSITION_WALL, VIEW_SINGLE_RECTANGLE},
                 {POSITION_FLOOR, VIEW_360_8RECT}};
    const int inW = 1280, inH = 960, outW = 800, outH = 600;
    std::vector<std::uint8_t> in = PackedPattern(inW, inH, 4);
    for (const auto& l : lenses) {
        for (int quality = 0; quality <= 1; ++quality) {
            for (const auto& v : views) {
                const std::string name = std::string("lens ") + l.name + " q" +
                                         std::to_string(quality) + " " +
                                         kPositionNames[v.position] + " " + kViewNames[v.view];
                if (!Wanted(name)) continue;
                std::vector<std::uint8_t> out(static_cast<std::size_t>(outW) * outH * 3);
                CDewarping dw;
                dw.Initialize();
                tagBuffer bin{in.data(), inW, inH, 4};
                tagBuffer bout{out.data(), outW, outH, 3};
                dw.SetViewQuality(quality);
                dw.SetInputParams(&bin);
                dw.SetOutputParams(&bout);
                DewarpResult r = dw.SetLens(l.lens);
                // The correction is applied after the lens has been accepted, and skipped when
                // both angles are zero, so the first three entries run without that call.
                if (r == RESULT_SUCCESS && (l.tilt != 0 || l.roll != 0)) {
                    r = dw.SetMountCorrection(l.tilt, l.roll);
                }
                if (r != RESULT_SUCCESS) {
                    Refused(name, "SetLens/SetMountCorrection", r);
                    continue;
                }
                Render(dw, name, v.position, v.view, out.data(), out.size());
            }
        }
    }
    // Cameras moved (and zoomed) from their defaults, with the built-in lens.
    const struct {
        ePosition position;
        eView view;
        int subView;
        tagPTZ_VALUE ptz;
    } moves[] = {{POSITION_CEILING, VIEW_SINGLE_RECTANGLE, 0, {0.137, 0.62, 2.5, 0, 0}},
                 {POSITION_CEILING, VIEW_QUAD, 2, {0.91, 0.31, 1.3, 0, 0}},
                 {POSITION_FLOOR, VIEW_360_3RECT, 1, {0.4, 0.8, 3.75, 0, 0}},
                 {POSITION_WALL, VIEW_SINGLE_RECTANGLE, 0, {0.71, 0.22, 1.8, 0, 0}},
                 {POSITION_WALL, VIEW_PANORAMA_3RECT, 2, {0.3, 0.55, 1.1, 0, 0}},
                 {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 0, {0.33, 0.0, 1.0, 0, 0}}};
    for (const auto& m : moves) {
        const std::string name = std::string("ptz ") + kPositionNames[m.position] + " " +
                                 kViewNames[m.view] + " camera " + std::to_string(m.subView);
        if (!Wanted(name)) continue;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(outW) * outH * 4);
        CDewarping dw;
        dw.Initialize();
        tagBuffer bin{in.data(), inW, inH, 4};
        tagBuffer bout{out.data(), outW, outH, 4};
        dw.SetViewQuality(1);
        dw.SetInputParams(&bin);
        dw.SetOutputParams(&bout);
        // The default camera is rendered and printed first, which gives a reference line for the
        // move that follows. The filter was tested on the name without the suffix, so it selects
        // both lines together.
        if (!Render(dw, name + " (default)", m.position, m.view, out.data(), out.size())) {
            continue;
        }
        // A local copy, because moves is const and the setter takes a pointer to a modifiable
        // value.
        tagPTZ_VALUE ptz = m.ptz;
        // Comes after Render has selected the same view on this object. The Update that follows
        // writes over the default picture in out, whose hash is already printed.
        DewarpResult r = dw.SetPtzPosition(m.view, m.subView, &ptz);
        if (r == RESULT_SUCCESS) r = dw.Update();
        if (r != RESULT_SUCCESS) {
            Refused(name, "SetPtzPosition/Update", r);
            continue;
        }
        Print(dw, name, {{out.data(), out.size()}});
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value fails the i + 1 test and ends in the usage
        // message with status 2.
        if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
            filter = argv[++i];
#if defined(DEWARPING_DIGEST_TABLES)
        } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
            dumpDir = argv[++i];
#endif
        } else {
            std::fprintf(stderr, "usage: %s [--filter TEXT]%s\n", argv[0],
#if defined(DEWARPING_DIGEST_TABLES)
                         " [--dump DIR]"
#else
                         ""
#endif
            );
            return 2;
        }
    }
    // The order of these calls fixes the order of the lines, so two listings can be compared line
    // by line.
    AllViews();
    BufferSizes();
    Frames();
    Lenses();
    // Goes to stderr so that stdout holds the listing alone.
    std::fprintf(stderr, "%d configurations\n", lines);
    // A filter that matches nothing gives status 1, so a mistyped one does not pass as success.
    // Refused settings do not affect the status.
    return lines > 0 ? 0 : 1;
}
