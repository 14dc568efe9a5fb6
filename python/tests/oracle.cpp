// The C++ side of the Python tests: dewarps one raw frame with CDewarping
// exactly as a C++ host would and writes the output raw, so the tests can
// compare the module's bytes with the library's.
//
//   oracle IN.raw OUT.raw in=WxHxC out=WxHxC [resize=1] [position=P] [view=V] [quality=Q]
//          [informat=F outformat=F [matrix=M] [range=R]]
//          [center=CX,CY] [maxres=1] [zoom=MIN,MAX] [preset=V:P,T,Z/P,T,Z...]
//          [ptz=I:P,T,Z]... [lens=P,CX,CY,R,FOV,F[,K1,K2,K3,K4]] [table=A,R/A,R...]
//          [mount=TILT,ROLL]
//
// Numbers are the library's enumerations. Without formats the frames go in
// as tagBuffers of C bytes per pixel; with them as tagFrames of those pixel
// formats, planes packed one after the other in the files (C is then
// ignored). A preset is set before the first
// Update; PTZ moves come after it, followed by a second Update, as a host
// that steers a running stream does. A lens (P its projection number, with
// table's samples for the table lens) and the mount correction are set
// before the first frame. resize=1 runs ResizeImage instead, with
// quality as its bilinear flag. time=N then repeats the last call N times
// and prints its mean time in microseconds (for python/bench). Exit status 0 on success, 1 with the
// failing call and result on standard error otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dewarping.h"

namespace {

struct Size {
    int width = 0, height = 0, channels = 0;
};

Size ParseSize(const std::string& s) {
    Size z;
    std::sscanf(s.c_str(), "%dx%dx%d", &z.width, &z.height, &z.channels);
    return z;
}

tagPTZ_VALUE ParsePtz(const std::string& s) {
    tagPTZ_VALUE v = {0, 0, 1, 0, 0};
    std::sscanf(s.c_str(), "%lf,%lf,%lf", &v.pan, &v.tilt, &v.zoom);
    return v;
}

bool Ok(DewarpResult r, const char* call) {
    if (r == RESULT_SUCCESS) return true;
    std::fprintf(stderr, "oracle: %s returned %u\n", call, static_cast<unsigned>(r));
    return false;
}

// Bytes of a frame with packed planes, and its tagFrame over `pixels`.
std::size_t FrameBytes(int format, int w, int h) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    switch (format) {
        case PIXEL_FORMAT_RGB24:
        case PIXEL_FORMAT_BGR24: return 3 * n;
        case PIXEL_FORMAT_RGBA:
        case PIXEL_FORMAT_BGRA: return 4 * n;
        case PIXEL_FORMAT_NV12:
        case PIXEL_FORMAT_I420: return n + 2 * (static_cast<std::size_t>(w / 2) * (h / 2));
        default: return n;
    }
}

tagFrame PackedFrame(int format, int w, int h, unsigned char* pixels, int matrix, int range) {
    tagFrame f = {};
    f.width = w;
    f.height = h;
    f.format = static_cast<ePixelFormat>(format);
    f.matrix = static_cast<eColorMatrix>(matrix);
    f.range = static_cast<eColorRange>(range);
    f.planes[0] = pixels;
    f.strides[0] = static_cast<int>(FrameBytes(format, w, 1));
    if (format == PIXEL_FORMAT_NV12) {
        f.planes[1] = pixels + static_cast<std::size_t>(w) * h;
        f.strides[1] = w;
    } else if (format == PIXEL_FORMAT_I420) {
        f.strides[0] = w;
        f.planes[1] = pixels + static_cast<std::size_t>(w) * h;
        f.planes[2] = f.planes[1] + static_cast<std::size_t>(w / 2) * (h / 2);
        f.strides[1] = f.strides[2] = w / 2;
    }
    return f;
}

struct Settings {
    int position = POSITION_CEILING, view = VIEW_QUAD, quality = 1;
    bool center = false, maxres = false, zoom = false, resize = false;
    int repeat = 0;
    double cx = 0, cy = 0;
    float zmin = 1, zmax = 10;
    int presetView = -1;
    int inFormat = 0, outFormat = 0, matrix = 0, range = 0;
    tagFrame inFrame = {}, outFrame = {};
    std::vector<tagPTZ_VALUE> preset;
    std::vector<std::pair<int, tagPTZ_VALUE>> moves;
    bool lens = false, mount = false;
    tagLens lensRecord = {};
    double tilt = 0, roll = 0;
};

bool ParseLens(const std::string& s, tagLens& lens) {
    const int n = std::sscanf(s.c_str(), "%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf",
                              &lens.projection, &lens.centerX, &lens.centerY, &lens.radius,
                              &lens.fieldOfView, &lens.pixelFactor, &lens.k[0], &lens.k[1],
                              &lens.k[2], &lens.k[3]);
    return n == 6 || n == 10;
}

void ParseTable(const std::string& s, tagLens& lens) {
    std::stringstream points(s);
    for (std::string p; std::getline(points, p, '/') && lens.tablePoints < LENS_TABLE_MAX_POINTS;) {
        tagLensPoint& t = lens.table[lens.tablePoints++];
        std::sscanf(p.c_str(), "%lf,%lf", &t.angle, &t.radius);
    }
}

bool Dewarp(CDewarping& dw, tagBuffer& ib, tagBuffer& ob, Settings& s) {
    if (!Ok(dw.SetCameraPosition(static_cast<ePosition>(s.position)), "SetCameraPosition") ||
        !Ok(dw.SetViewQuality(s.quality), "SetViewQuality") ||
        !Ok(dw.SetCameraMaxResolution(s.maxres ? 2560 : 0, s.maxres ? 2048 : 0),
            "SetCameraMaxResolution") ||
        !Ok(dw.SetViewType(static_cast<eView>(s.view)), "SetViewType")) {
        return false;
    }
    if (s.zoom && !Ok(dw.SetZoomLimits(s.zmin, s.zmax), "SetZoomLimits")) return false;
    if (s.lens && !Ok(dw.SetLens(&s.lensRecord), "SetLens")) return false;
    if (s.mount && !Ok(dw.SetMountCorrection(s.tilt, s.roll), "SetMountCorrection")) return false;
    if (s.presetView >= 0) {
        s.preset.resize(8, tagPTZ_VALUE{0, 0, 1, 0, 0});
        if (!Ok(dw.SetPreset(static_cast<eView>(s.presetView), s.preset.data()), "SetPreset")) {
            return false;
        }
    }
    if (s.inFormat != 0) {
        if (!Ok(dw.SetInputFrame(&s.inFrame), "SetInputFrame")) return false;
    } else if (!Ok(dw.SetInputParams(&ib), "SetInputParams")) {
        return false;
    }
    if (s.center) dw.SetFishEyeCameraParameters(s.cx, s.cy);
    if (s.outFormat != 0) {
        if (!Ok(dw.SetOutputFrame(&s.outFrame), "SetOutputFrame")) return false;
    } else if (!Ok(dw.SetOutputParams(&ob), "SetOutputParams")) {
        return false;
    }
    if (!Ok(dw.Update(), "Update")) return false;
    if (s.moves.empty()) return true;
    eView current = VIEW_360;
    dw.GetViewType(current);
    for (auto& m : s.moves) {
        if (!Ok(dw.SetPtzPosition(current, m.first, &m.second), "SetPtzPosition")) return false;
    }
    return Ok(dw.Update(), "Update");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: oracle IN.raw OUT.raw in=WxHxC out=WxHxC [key=value]...\n");
        return 2;
    }
    Size in, out;
    Settings s;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const auto eq = a.find('=');
        const std::string key = a.substr(0, eq), value = a.substr(eq + 1);
        if (key == "in") {
            in = ParseSize(value);
        } else if (key == "out") {
            out = ParseSize(value);
        } else if (key == "position") {
            s.position = std::atoi(value.c_str());
        } else if (key == "view") {
            s.view = std::atoi(value.c_str());
        } else if (key == "quality") {
            s.quality = std::atoi(value.c_str());
        } else if (key == "center") {
            s.center = std::sscanf(value.c_str(), "%lf,%lf", &s.cx, &s.cy) == 2;
        } else if (key == "maxres") {
            s.maxres = value == "1";
        } else if (key == "informat") {
            s.inFormat = std::atoi(value.c_str());
        } else if (key == "outformat") {
            s.outFormat = std::atoi(value.c_str());
        } else if (key == "matrix") {
            s.matrix = std::atoi(value.c_str());
        } else if (key == "range") {
            s.range = std::atoi(value.c_str());
        } else if (key == "time") {
            s.repeat = std::atoi(value.c_str());
        } else if (key == "resize") {
            s.resize = value == "1";
        } else if (key == "zoom") {
            s.zoom = std::sscanf(value.c_str(), "%f,%f", &s.zmin, &s.zmax) == 2;
        } else if (key == "preset") {
            s.presetView = std::atoi(value.c_str());
            std::stringstream cameras(value.substr(value.find(':') + 1));
            for (std::string c; std::getline(cameras, c, '/');) s.preset.push_back(ParsePtz(c));
        } else if (key == "lens") {
            if (!ParseLens(value, s.lensRecord)) {
                std::fprintf(stderr, "oracle: lens=P,CX,CY,R,FOV,F[,K1,K2,K3,K4]\n");
                return 2;
            }
            s.lens = true;
        } else if (key == "table") {
            ParseTable(value, s.lensRecord);
        } else if (key == "mount") {
            s.mount = std::sscanf(value.c_str(), "%lf,%lf", &s.tilt, &s.roll) == 2;
        } else if (key == "ptz") {
            s.moves.emplace_back(std::atoi(value.c_str()),
                                 ParsePtz(value.substr(value.find(':') + 1)));
        } else {
            std::fprintf(stderr, "oracle: unknown key %s\n", key.c_str());
            return 2;
        }
    }

    std::ifstream file(argv[1], std::ios::binary);
    std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    const std::size_t inBytes = s.inFormat ? FrameBytes(s.inFormat, in.width, in.height)
                                           : static_cast<std::size_t>(in.width) * in.height *
                                                 in.channels;
    if (input.size() != inBytes) {
        std::fprintf(stderr, "oracle: %s holds %zu bytes, not %zu\n", argv[1], input.size(),
                     inBytes);
        return 2;
    }
    std::vector<unsigned char> output(
        s.outFormat ? FrameBytes(s.outFormat, out.width, out.height)
                    : static_cast<std::size_t>(out.width) * out.height * out.channels);
    s.inFrame = PackedFrame(s.inFormat, in.width, in.height, input.data(), s.matrix, s.range);
    s.outFrame = PackedFrame(s.outFormat, out.width, out.height, output.data(), s.matrix, s.range);
    CDewarping dw;
    dw.Initialize();
    tagBuffer ib = {input.data(), in.width, in.height, in.channels};
    tagBuffer ob = {output.data(), out.width, out.height, out.channels};
    const bool ok = s.resize ? Ok(dw.ResizeImage(&ib, &ob, s.quality), "ResizeImage")
                             : Dewarp(dw, ib, ob, s);
    if (!ok) return 1;
    if (s.repeat > 0) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < s.repeat; ++i) {
            if (s.resize) dw.ResizeImage(&ib, &ob, s.quality);
            else dw.Update();
        }
        const std::chrono::duration<double, std::micro> spent =
            std::chrono::steady_clock::now() - start;
        std::printf("%.2f\n", spent.count() / s.repeat);
    }
    std::ofstream result(argv[2], std::ios::binary);
    result.write(reinterpret_cast<const char*>(output.data()),
                 static_cast<std::streamsize>(output.size()));
    return result ? 0 : 1;
}
