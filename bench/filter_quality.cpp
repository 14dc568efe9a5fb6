// How close each filter comes to the true picture, and what it costs. A
// synthetic scene (gratings of several periods and directions, hard-edged
// checkerboards, smooth shading) lies on the plane one unit in front of an
// equidistant 180-degree fisheye looking straight at it. The bench renders
// the fisheye frame itself (each pixel the mean of 3 x 3 samples of the
// scene), dewarps it through the library, and compares every result with
// the true picture: the pinhole camera of the same view ray-cast into the
// scene (4 x 4 samples a pixel), or, for the overview, the fisheye frame
// rendered straight at the output's size (16 x 16 samples a pixel).
//
// Cases: magnify x4 (1280 x 960 -> 960 x 720, a PTZ zoom on the lens axis),
// 1:1 (2992 x 2992 -> 1280 x 720), wide (2992 x 2992 -> 640 x 360, about 3
// input pixels an output pixel at the centre) and the overview (VIEW_360,
// 2992 x 2992 -> 480 x 480). Ours: bilinear, bicubic, and both antialiased;
// OpenCV's cv::remap INTER_LINEAR, INTER_CUBIC and INTER_LANCZOS4 on the
// same map (the library's table, 1/32 pixel, as OpenCV's fixed-point maps),
// and cv::resize INTER_AREA for the overview. PSNR over all bytes, SSIM of
// the first channel (8 x 8 windows, step 4), milliseconds per frame on one
// thread (median). RGB24 throughout. Nothing here is a test.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "dewarping.h"
#include "engine_access.h"
#include "pinned_thread.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
using Clock = std::chrono::steady_clock;

// The scene's coordinates per plane unit: set per case so that the scene has
// the same detail in input pixels at the centre of every fisheye frame (a
// frame's fisheye focal length over 952, the 2992-pixel frame's).
double gDetail = 1;
int gRuns = 9;  // timed frames per case (FILTER_QUALITY_RUNS)

// The scene on the plane Z = 1, values 0 .. 255.
double Scene(double X, double Y) {
    X *= gDetail;
    Y *= gDetail;
    if (std::fabs(X) > 6 || std::fabs(Y) > 6) return 128;
    const double cell = 0.2;
    const long i = static_cast<long>(std::floor(X / cell)), j = static_cast<long>(std::floor(Y / cell));
    unsigned h = static_cast<unsigned>(i * 73856093L ^ j * 19349663L);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const double angle = (h >> 8) % 180 * kPi / 180;
    const double u = X * std::cos(angle) + Y * std::sin(angle);
    switch (h % 7) {
        case 0:
            return 128 + 100 * std::sin(2 * kPi * u / 0.004);
        case 1:
            return 128 + 100 * std::sin(2 * kPi * u / 0.007);
        case 2:
            return 128 + 100 * std::sin(2 * kPi * u / 0.012);
        case 3:
            return 128 + 100 * std::sin(2 * kPi * u / 0.025);
        case 4: {
            const double v = -X * std::sin(angle) + Y * std::cos(angle);
            const bool odd = (static_cast<long>(std::floor(u / 0.02)) + static_cast<long>(std::floor(v / 0.02))) & 1;
            return odd ? 220 : 30;
        }
        case 5:
            return 128 + 90 * std::sin(X * 9 + 1) * std::cos(Y * 7);
        default: {
            // A zone of rising frequency: every period down to the finest.
            const double r2 = (X - (i + 0.5) * cell) * (X - (i + 0.5) * cell) +
                              (Y - (j + 0.5) * cell) * (Y - (j + 0.5) * cell);
            return 128 + 100 * std::cos(r2 * 6000);
        }
    }
}

struct Lens {
    double cx, cy, radius;  // 180 degrees at radius
    double f() const { return radius / (kPi / 2); }
};

// The scene seen by the fisheye at input position (x, y); black outside the
// circle.
double FisheyeAt(const Lens& L, double x, double y) {
    const double dx = x - L.cx, dy = y - L.cy;
    const double rho = std::hypot(dx, dy);
    const double theta = rho / L.f();
    if (theta >= kPi / 2) return 0;
    if (rho == 0) return Scene(0, 0);
    const double t = std::tan(theta) / rho;
    return Scene(dx * t, dy * t);
}

void Parallel(int rows, const std::function<void(int)>& row) {
    const int n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> ts;
    for (int k = 0; k < n; ++k) {
        ts.emplace_back([&, k] {
            for (int r = k; r < rows; r += n) row(r);
        });
    }
    for (auto& t : ts) t.join();
}

std::vector<std::uint8_t> ToBytes(const std::vector<double>& v) {
    std::vector<std::uint8_t> b(v.size() * 3);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto q = static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, v[i]))));
        b[3 * i] = b[3 * i + 1] = b[3 * i + 2] = q;
    }
    return b;
}

// The fisheye frame, or its area-true image at another size: each of w x h
// pixels the mean of ss x ss samples of the scene over its footprint.
std::vector<std::uint8_t> RenderFisheye(const Lens& L, int inSize, int w, int h, int ss) {
    std::vector<double> v(static_cast<std::size_t>(w) * h);
    const double sx = static_cast<double>(inSize) / w, sy = static_cast<double>(inSize) / h;
    Parallel(h, [&](int r) {
        for (int c = 0; c < w; ++c) {
            double sum = 0;
            for (int a = 0; a < ss; ++a) {
                for (int b = 0; b < ss; ++b) {
                    const double x = (c + (b + 0.5) / ss) * sx - 0.5;
                    const double y = (r + (a + 0.5) / ss) * sy - 0.5;
                    sum += FisheyeAt(L, x, y);
                }
            }
            v[static_cast<std::size_t>(r) * w + c] = sum / (ss * ss);
        }
    });
    return ToBytes(v);
}

// The view's pinhole camera: output offset (du, dv) from the axis pixel looks
// along (R (du, dv), F), R a rotation (and mirror) fitted to the library's
// table once.
struct Camera {
    int w, h;
    double F;
    double cosA = 1, sinA = 0;
    bool mirror = false;
    void Plane(double du, double dv, double* X, double* Y) const {
        if (mirror) dv = -dv;
        *X = (cosA * du - sinA * dv) / F;
        *Y = (sinA * du + cosA * dv) / F;
    }
};

// Where the camera's offset (du, dv) lands in the fisheye frame.
void Predict(const Lens& L, const Camera& c, double du, double dv, double* x, double* y) {
    double X, Y;
    c.Plane(du, dv, &X, &Y);
    const double r = std::hypot(X, Y);
    const double rho = L.f() * std::atan(r);
    *x = L.cx + (r > 0 ? rho * X / r : 0);
    *y = L.cy + (r > 0 ? rho * Y / r : 0);
}

// The rotation and mirror that put the pinhole's rays where the library's
// entries are; the largest miss in input pixels goes to *miss.
Camera FitCamera(const Lens& L, Camera c, const std::vector<std::int32_t>& xs,
                 const std::vector<std::int32_t>& ys, double* miss) {
    Camera best = c;
    double bestMiss = 1e30;
    for (bool m : {false, true}) {
        Camera t = c;
        t.mirror = m;
        // The angle from a point off the axis.
        const int u = c.w / 2 + c.w / 4, v = c.h / 2 + c.h / 8;
        const std::size_t i = static_cast<std::size_t>(v) * c.w + u;
        const double tx = xs[i] / 32.0 - L.cx, ty = ys[i] / 32.0 - L.cy;
        double du = u - c.w / 2, dv = v - c.h / 2;
        if (m) dv = -dv;
        const double a = std::atan2(ty, tx) - std::atan2(dv, du);
        t.cosA = std::cos(a);
        t.sinA = std::sin(a);
        t.mirror = m;
        double worst = 0;
        for (int k = 0; k < 200; ++k) {
            const int pu = (k * 37) % c.w, pv = (k * 53) % c.h;
            const std::size_t j = static_cast<std::size_t>(pv) * c.w + pu;
            double x, y;
            Predict(L, t, pu - c.w / 2, pv - c.h / 2, &x, &y);
            worst = std::max(worst, std::hypot(x - xs[j] / 32.0, y - ys[j] / 32.0));
        }
        if (worst < bestMiss) {
            bestMiss = worst;
            best = t;
        }
    }
    *miss = bestMiss;
    return best;
}

std::vector<std::uint8_t> RenderPinhole(const Camera& c, int ss) {
    std::vector<double> v(static_cast<std::size_t>(c.w) * c.h);
    Parallel(c.h, [&](int r) {
        for (int u = 0; u < c.w; ++u) {
            double sum = 0;
            for (int a = 0; a < ss; ++a) {
                for (int b = 0; b < ss; ++b) {
                    double X, Y;
                    c.Plane(u - c.w / 2 + (b + 0.5) / ss - 0.5, r - c.h / 2 + (a + 0.5) / ss - 0.5,
                            &X, &Y);
                    sum += Scene(X, Y);
                }
            }
            v[static_cast<std::size_t>(r) * c.w + u] = sum / (ss * ss);
        }
    });
    return ToBytes(v);
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        se += d * d;
    }
    const double mse = se / a.size();
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

double Ssim(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int h) {
    const double c1 = 6.5025, c2 = 58.5225;
    double sum = 0;
    int count = 0;
    for (int y = 0; y + 8 <= h; y += 4) {
        for (int x = 0; x + 8 <= w; x += 4) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                    const std::size_t k = 3 * (static_cast<std::size_t>(y + j) * w + x + i);
                    ma += a[k];
                    mb += b[k];
                }
            }
            ma /= 64;
            mb /= 64;
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                    const std::size_t k = 3 * (static_cast<std::size_t>(y + j) * w + x + i);
                    va += (a[k] - ma) * (a[k] - ma);
                    vb += (b[k] - mb) * (b[k] - mb);
                    cov += (a[k] - ma) * (b[k] - mb);
                }
            }
            va /= 63;
            vb /= 63;
            cov /= 63;
            sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++count;
        }
    }
    return sum / count;
}

double MedianMs(const std::function<void()>& f, int runs) {
    f();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

struct Row {
    std::string name;
    double psnr, ssim, ms;
};

void Print(const char* title, const std::vector<Row>& rows) {
    std::printf("\n%s\n  %-26s %8s %8s %9s\n", title, "filter", "PSNR dB", "SSIM", "ms/frame");
    for (const Row& r : rows) {
        std::printf("  %-26s %8.2f %8.4f %9.3f\n", r.name.c_str(), r.psnr, r.ssim, r.ms);
    }
    std::fflush(stdout);
}

struct Ours {
    const char* name;
    CDewarping::eResampling filter;
    bool antialias;
};

const Ours kOurs[] = {
    {"ours bilinear", CDewarping::RESAMPLING_BILINEAR, false},
    {"ours bicubic", CDewarping::RESAMPLING_BICUBIC, false},
    {"ours bilinear + antialias", CDewarping::RESAMPLING_BILINEAR, true},
    {"ours bicubic + antialias", CDewarping::RESAMPLING_BICUBIC, true},
};

// A configured object over the frames, one thread.
bool Configure(CDewarping& dw, std::vector<std::uint8_t>& in, int inSize, int inH,
               std::vector<std::uint8_t>& out, int w, int h, const Lens& L, eView view,
               const Ours& o) {
    dw.Initialize();
    tagFrame ib{inSize, inH, PIXEL_FORMAT_RGB24, {in.data(), nullptr, nullptr}, {inSize * 3, 0, 0},
                COLOR_MATRIX_BT601, COLOR_RANGE_FULL};
    tagFrame ob{w, h, PIXEL_FORMAT_RGB24, {out.data(), nullptr, nullptr}, {w * 3, 0, 0},
                COLOR_MATRIX_BT601, COLOR_RANGE_FULL};
    if (dw.SetCameraPosition(POSITION_CEILING) != RESULT_SUCCESS) return false;
    if (dw.SetInputFrame(&ib) != RESULT_SUCCESS || dw.SetOutputFrame(&ob) != RESULT_SUCCESS) {
        std::printf("frames refused: %s\n", dw.GetLastErrorDetail());
        return false;
    }
    tagLens lens{};
    lens.projection = LENS_PROJECTION_EQUIDISTANT;
    lens.centerX = L.cx;
    lens.centerY = L.cy;
    lens.radius = L.radius;
    lens.fieldOfView = 180;
    lens.pixelFactor = 1;
    if (dw.SetLens(&lens) != RESULT_SUCCESS) return false;
    dw.SetViewQuality(1);
    dw.SetResampling(o.filter, o.antialias);
    dw.SetThreadLimit(1);
    dw.SetZoomLimits(0.05f, 20.0f);
    return dw.SetViewType(view) == RESULT_SUCCESS;
}

void OpenCvRows(const std::vector<std::uint8_t>& in, int inW, int inH,
                const std::vector<std::int32_t>& xs, const std::vector<std::int32_t>& ys, int w,
                int h, const std::vector<std::uint8_t>& truth, std::vector<Row>& rows) {
    cv::Mat src(inH, inW, CV_8UC3, const_cast<std::uint8_t*>(in.data()));
    cv::Mat fx(h, w, CV_32FC1), fy(h, w, CV_32FC1);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * w + c;
            fx.at<float>(r, c) = static_cast<float>(xs[i] / 32.0);
            fy.at<float>(r, c) = static_cast<float>(ys[i] / 32.0);
        }
    }
    cv::Mat m1, m2;
    cv::convertMaps(fx, fy, m1, m2, CV_16SC2);
    const std::pair<const char*, int> modes[] = {{"cv::remap INTER_LINEAR", cv::INTER_LINEAR},
                                                 {"cv::remap INTER_CUBIC", cv::INTER_CUBIC},
                                                 {"cv::remap INTER_LANCZOS4", cv::INTER_LANCZOS4}};
    for (const auto& mode : modes) {
        cv::Mat dst(h, w, CV_8UC3);
        const double ms = MedianMs(
            [&] { cv::remap(src, dst, m1, m2, mode.second, cv::BORDER_REPLICATE); }, 9);
        std::vector<std::uint8_t> got(dst.data, dst.data + truth.size());
        rows.push_back({mode.first, Psnr(got, truth), Ssim(got, truth, w, h), ms});
    }
}

void PtzCase(const char* title, int inSize, int inH, int w, int h, double scale) {
    const Lens L{(inSize - 1) / 2.0, (inH - 1) / 2.0, inH / 2.0};
    gDetail = L.f() / (1496 / (kPi / 2));
    std::vector<std::uint8_t> in;
    if (inH == inSize) {
        in = RenderFisheye(L, inSize, inSize, inH, 3);
    } else {
        // RenderFisheye spans a square: the rectangle itself.
        std::vector<double> v(static_cast<std::size_t>(inSize) * inH);
        Parallel(inH, [&](int r) {
            for (int c = 0; c < inSize; ++c) {
                double s = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        s += FisheyeAt(L, c + (b + 0.5) / 3 - 0.5, r + (a + 0.5) / 3 - 0.5);
                v[static_cast<std::size_t>(r) * inSize + c] = s / 9;
            }
        });
        in = ToBytes(v);
    }
    std::vector<Row> rows;
    std::vector<std::uint8_t> truth;
    std::vector<std::int32_t> xs, ys;
    for (const Ours& o : kOurs) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
        CDewarping dw;
        if (!Configure(dw, in, inSize, inH, out, w, h, L, VIEW_SINGLE_RECTANGLE, o)) {
            std::printf("%s: configuration refused\n", title);
            return;
        }
        tagCameraRanges ranges{};
        dw.GetCameraRanges(0, 1.0, &ranges);
        // Zoom so that the focal length is scale times the lens's.
        tagPTZ_VALUE ptz{0, 0, L.f() * scale / ranges.focalPixels, 0, 0};
        dw.SetPtzPosition(VIEW_SINGLE_RECTANGLE, 0, &ptz);
        dw.GetCameraRanges(0, ptz.zoom, &ranges);
        PinnedToOne pin(true);
        if (dw.Update() != RESULT_SUCCESS) {
            std::printf("%s: Update refused\n", title);
            return;
        }
        if (truth.empty()) {
            const dewarping::DewarpEngine* e = dewarping_bench::EngineOf(dw);
            xs = e->remap.xTable;
            ys = e->remap.yTable;
            xs.resize(static_cast<std::size_t>(w) * h);
            ys.resize(xs.size());
            double miss = 0;
            const Camera cam = FitCamera(L, Camera{w, h, ranges.focalPixels}, xs, ys, &miss);
            std::printf("\n[%s: zoom %.3f, focal %.1f output pixels, camera fit within %.3f px]\n",
                        title, ptz.zoom, ranges.focalPixels, miss);
            truth = RenderPinhole(cam, 4);
        }
        const double ms = MedianMs([&] { dw.Update(); }, gRuns);
        if (o.antialias) {
            const dewarping::DewarpEngine* e = dewarping_bench::EngineOf(dw);
            std::printf("[%s: pyramid levels %d]\n", o.name, e->area.maxLevel);
        }
        rows.push_back({o.name, Psnr(out, truth), Ssim(out, truth, w, h), ms});
    }
    {
        PinnedToOne pin(true);
        OpenCvRows(in, inSize, inH, xs, ys, w, h, truth, rows);
    }
    Print(title, rows);
}

void OverviewCase(const char* title, int inSize, int out) {
    const Lens L{(inSize - 1) / 2.0, (inSize - 1) / 2.0, inSize / 2.0};
    gDetail = 1;
    std::vector<std::uint8_t> in = RenderFisheye(L, inSize, inSize, inSize, 3);
    const std::vector<std::uint8_t> truth = RenderFisheye(L, inSize, out, out, 16);
    std::vector<Row> rows;
    const Ours kDefault{"ours VIEW_360 as today", CDewarping::RESAMPLING_DEFAULT, false};
    std::vector<Ours> ours(std::begin(kOurs), std::end(kOurs));
    ours.insert(ours.begin(), kDefault);
    for (const Ours& o : ours) {
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(out) * out * 3);
        CDewarping dw;
        if (!Configure(dw, in, inSize, inSize, dst, out, out, L, VIEW_360, o)) return;
        PinnedToOne pin(true);
        if (dw.Update() != RESULT_SUCCESS) return;
        const double ms = MedianMs([&] { dw.Update(); }, 9);
        rows.push_back({o.name, Psnr(dst, truth), Ssim(dst, truth, out, out), ms});
    }
    // The centred map for OpenCV's remap.
    std::vector<std::int32_t> xs(static_cast<std::size_t>(out) * out), ys(xs.size());
    for (int r = 0; r < out; ++r) {
        for (int c = 0; c < out; ++c) {
            xs[static_cast<std::size_t>(r) * out + c] =
                static_cast<std::int32_t>(std::floor(((c + 0.5) * inSize / out - 0.5) * 32));
            ys[static_cast<std::size_t>(r) * out + c] =
                static_cast<std::int32_t>(std::floor(((r + 0.5) * inSize / out - 0.5) * 32));
        }
    }
    PinnedToOne pin(true);
    OpenCvRows(in, inSize, inSize, xs, ys, out, out, truth, rows);
    cv::Mat src(inSize, inSize, CV_8UC3, in.data()), dst;
    const double ms = MedianMs(
        [&] { cv::resize(src, dst, cv::Size(out, out), 0, 0, cv::INTER_AREA); }, 9);
    std::vector<std::uint8_t> got(dst.data, dst.data + truth.size());
    rows.push_back({"cv::resize INTER_AREA", Psnr(got, truth), Ssim(got, truth, out, out), ms});
    Print(title, rows);
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    if (const char* runs = std::getenv("FILTER_QUALITY_RUNS")) gRuns = std::max(1, std::atoi(runs));
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "magnify") {
        PtzCase("magnify x4: 1280x960 -> 960x720", 1280, 960, 960, 720, 4.0);
    }
    if (only.empty() || only == "1to1") PtzCase("1:1: 2992x2992 -> 1280x720", 2992, 2992, 1280, 720, 1.0);
    if (only.empty() || only == "wide") PtzCase("wide: 2992x2992 -> 640x360", 2992, 2992, 640, 360, 1.0 / 3);
    if (only.empty() || only == "overview") OverviewCase("overview: 2992x2992 -> 480x480", 2992, 480);
    return 0;
}
