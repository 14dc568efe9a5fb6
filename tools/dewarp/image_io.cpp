// PNG and JPEG files for the dewarp command. libpng and libjpeg report fatal
// errors by longjmp; every jump target here frees what the library holds and
// turns the message into one line. Writes go to a mkstemp() file beside the
// target and are renamed over it only after a complete, flushed write.
#include "image_io.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace dewarp {
namespace {

// Moves pictures between files and memory as 8-bit RGB, whatever the file held. Reading picks the
// decoder from the first bytes, while writing picks the encoder from the name. The four codec
// functions borrow an open FILE from ReadPicture or WritePicture and never close it; they own only
// their library's structures, which they release on each way out. A codec's fatal error travels
// from the library through the error callback and longjmp back into the codec function, which
// returns false with a message.
std::string Lower(std::string s) {
    // tolower() is undefined for negative values other than EOF, which a plain char above 127 may
    // be, hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test comes first because the subtraction would wrap around for a name shorter than
    // the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsJpegName(const std::string& path) {
    const std::string l = Lower(path);
    return EndsWith(l, ".jpg") || EndsWith(l, ".jpeg");
}

// Used for reading only. Its fclose() result is dropped, which a writer could not afford, so
// WritePicture() closes its stream by hand.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ---- PNG ----

struct PngErrorState {
    std::jmp_buf jump;
    char message[200];
};

// libpng requires that this handler does not return. The text is copied into the state first, cut
// to 199 characters if longer, so that it is still there after the jump.
void PngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool ReadPng(std::FILE* f, const std::string& path, Picture& out, std::string& error) {
    PngErrorState state{};
    // The address of state comes back through png_get_error_ptr() in PngError(), so state must
    // outlive png.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Serves both failures: libpng ignores a null png here, and a png without its info struct
        // is freed.
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "cannot read " + path + ": out of memory";
        return false;
    }
    // Everything that must survive the longjmp lives outside this frame's
    // registers: the picture is out, the row pointers are reached through it.
    std::vector<png_bytep> rows;
    // Returns 0 when the jump target is set and 1 when PngError() jumps back. The vector above is
    // declared before it, so the jump skips no destructor and rows is released by the normal
    // return.
    if (setjmp(state.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "cannot read " + path + ": broken or truncated PNG (" + state.message + ")";
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // Checked before anything is allocated. At the limit, 16384 * 16384 * 3 is 805,306,368 bytes,
    // which still fits a 32-bit int.
    if (w == 0 || h == 0 || w > 16384 || h > 16384) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "cannot read " + path + ": PNG of " + std::to_string(w) + "x" + std::to_string(h) +
                " pixels is out of range";
        return false;
    }
    // Normalise every PNG flavour to 8-bit RGB.
    png_set_expand(png);
    // Keeps the high byte of 16-bit samples: 0x1234 becomes 0x12.
    png_set_strip_16(png);
    // Also removes the alpha that png_set_expand() makes from a transparency chunk. With four
    // bytes per pixel left, libpng would write past the three-channel rows.
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Has to be requested before png_read_update_info() settles the transforms; png_read_image()
    // then runs all the passes of an interlaced file.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // From here on the caller's picture is replaced, so after a later decoding error it holds only
    // part of the image.
    out = Picture(static_cast<int>(w), static_cast<int>(h), 3);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.At(0, static_cast<int>(y));
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixel data is still reported.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool WritePng(std::FILE* f, const Picture& in, std::string& error) {
    const Picture p = WithChannels(in, 3);
    PngErrorState state{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
    if (setjmp(state.jump)) {
        png_destroy_write_struct(&png, &info);
        error = std::string("PNG encoder: ") + state.message;
        return false;
    }
    png_init_io(png, f);
    // PNG is lossless, so the level trades only time against file size.
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // libpng's row type is not const, but writing with no transforms set only reads the rows.
    for (int y = 0; y < p.height; ++y) rows[y] = const_cast<png_bytep>(p.At(0, y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: libjpeg knows only the address of base, and JpegErrorExit()
    // casts it back to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Must not return to libjpeg. The message is formatted before the jump because the jump target
// destroys cinfo.
void JpegErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// libjpeg pads a truncated file with an end marker and only warns; a picture
// with missing rows is an error here.
void JpegWarning(j_common_ptr cinfo, int level) {
    // Warnings arrive with level -1 and trace messages with 0 or more. Other warnings are dropped,
    // and decoding goes on.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(cinfo);
}

bool ReadJpeg(std::FILE* f, const std::string& path, Picture& out, std::string& error) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    // Fills in the default handlers, so the two replacements have to follow it.
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    err.base.emit_message = JpegWarning;
    // Set before jpeg_create_decompress(), which can itself fail. The destroy call copes with that
    // because cinfo starts zeroed and its memory manager is still null.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = "cannot read " + path + ": broken or truncated JPEG (" + err.message + ")";
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header() chooses a default output space, so this has to come after it and before
    // jpeg_start_decompress().
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || cinfo.output_width > 16384 || cinfo.output_height > 16384) {
        jpeg_destroy_decompress(&cinfo);
        error = "cannot read " + path + ": unsupported JPEG layout";
        return false;
    }
    out = Picture(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), 3);
    // The library advances output_scanline as it delivers rows, so the loop needs no counter of
    // its own.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.At(0, static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool WriteJpeg(std::FILE* f, const Picture& in, std::string& error) {
    const Picture p = WithChannels(in, 3);
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        error = std::string("JPEG encoder: ") + err.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(p.width);
    cinfo.image_height = static_cast<JDIMENSION>(p.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Derives the file's colour space from in_color_space, so that must be set already. It also
    // resets the quality, so jpeg_set_quality() must follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(p.At(0, static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool HasPictureExtension(const std::string& path) {
    return EndsWith(Lower(path), ".png") || IsJpegName(path);
}

bool ReadPicture(const std::string& path, Picture& picture, std::string& error) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char magic[8] = {};
    const std::size_t n = std::fread(magic, 1, sizeof magic, f.get());
    // The decoders expect the signature too, so they start again from the first byte.
    std::rewind(f.get());
    if (n == sizeof magic && png_sig_cmp(magic, 0, sizeof magic) == 0) {
        return ReadPng(f.get(), path, picture, error);
    }
    // The start-of-image marker FF D8 and the first byte of the next marker. A JPEG named
    // photo.png is therefore still read as JPEG.
    if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        return ReadJpeg(f.get(), path, picture, error);
    }
    error = "cannot read " + path + ": " + (n == 0 ? "the file is empty" : "neither PNG nor JPEG");
    return false;
}

bool WritePicture(const std::string& path, const Picture& picture, std::string& error) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For out/a.png this gives out/.a.png.XXXXXX, for a bare a.png it gives .a.png.XXXXXX. The
    // same directory means the same file system, which rename() needs.
    std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    // mkstemp() overwrites the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    temp = name.data();
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        // Built before close() and remove(), which may change errno.
        error = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        std::remove(temp.c_str());
        return false;
    }
    std::string why;
    bool ok = IsJpegName(path) ? WriteJpeg(f, picture, why) : WritePng(f, picture, why);
    // Small writes may sit in the stdio buffer, so a full disk can first show here. ferror()
    // catches a failure from an earlier write.
    if (ok && (std::fflush(f) != 0 || std::ferror(f))) {
        ok = false;
        why = std::strerror(errno);
    }
    // The stream is closed in either case, but a close error does not replace an earlier reason.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    // mkstemp() creates the file readable by the owner only; give it the
    // permissions a plain fopen() would have.
    if (ok) {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // the file mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        chmod(temp.c_str(), 0666 & ~mask);
    }
    // Replaces an existing target in one step; until then the old file is untouched.
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) {
        std::remove(temp.c_str());
        error = "cannot write " + path + ": " + why;
    }
    return ok;
}

}  // namespace dewarp
