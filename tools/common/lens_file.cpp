// The lens file: reading, writing and the matching dewarp options. Numbers
// go through std::to_chars and std::from_chars, which know no locale: a file
// written under a locale with a decimal comma reads back the same anywhere.
#include "lens_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

// Turns a LensSettings record into key = value text and back, and into the command options that
// give the same settings. Reading goes line by line: comments are cut, the key is looked up in a
// table, and its place there decides how the value is parsed. Writing builds the whole text in
// memory before it opens a file. File and options share the same number and name conversions, so
// both carry the same digits. A read that fails leaves the caller's record alone.
std::string Trim(const std::string& s) {
    const char* blanks = " \t\r\n\f\v";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const std::size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// Text from a file, quoted for an error line: printable ASCII as it is, any
// other byte (a control character, a binary file's bytes, UTF-8) as \xNN,
// and at most kQuoted characters of it, with the length of the whole after
// a cut. A terminal is never sent a file's raw bytes or megabytes of them.
constexpr std::size_t kQuoted = 40;
// The length test counts the opening quote, so 40 plain characters fit before the cut. An escape
// is added whole. Backslash and quote mark are escaped too, so a \x41 that stood in the file as
// text cannot pass for an escape made here.
std::string Quote(const std::string& s) {
    std::string q = "'";
    std::size_t i = 0;
    for (; i < s.size() && q.size() <= kQuoted; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
            q += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            q += hex;
        }
    }
    if (i < s.size()) return q + "...' (" + std::to_string(s.size()) + " characters)";
    return q + "'";
}


std::string Join(const double* v, std::size_t count, const char* sep) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += sep;
        text += LensNumberText(v[i]);
    }
    return text;
}

// Trusts tablePoints as the index limit: callers check it against LENS_TABLE_MAX_POINTS first.
std::string PointsText(const tagLens& lens, const char* sep) {
    std::string text;
    for (int i = 0; i < lens.tablePoints; ++i) {
        if (i > 0) text += sep;
        text += LensNumberText(lens.table[i].angle) + ":" + LensNumberText(lens.table[i].radius);
    }
    return text;
}

// A polynomial lens counts even with four zeros, so its coefficients are stated in full; another
// projection counts once one coefficient is not zero.
bool HasK(const tagLens& lens) {
    if (lens.projection == LENS_PROJECTION_POLYNOMIAL) return true;
    for (double k : lens.k) {
        if (k != 0) return true;
    }
    return false;
}

bool HasTable(const tagLens& lens) {
    return lens.projection == LENS_PROJECTION_TABLE || lens.tablePoints != 0;
}

// A word's position here is its key number. ApplyKey's cases and its fields and wanted arrays use
// the same numbers, so a key added or moved here must be changed there too.
const char* const kKeys[] = {"projection", "center", "radius",     "fov",       "pixel-factor",
                             "k",          "table",  "mount-tilt", "mount-roll"};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];

// One line's value into the settings; false with why.
bool ApplyKey(int key, const std::string& value, LensSettings& s, std::string& why) {
    tagLens& l = s.lens;
    double v[4] = {0, 0, 0, 0};
    switch (key) {
        case 0:
            l.projection = LensProjectionByName(value);
            if (l.projection == 0) {
                why =
                    "unknown projection " + Quote(value) +
                    " (equidistant, equisolid, stereographic, orthographic, polynomial or table)";
                return false;
            }
            return true;
        case 1:
            if (!ParseLensNumbers(value, 2, v)) break;
            l.centerX = v[0];
            l.centerY = v[1];
            return true;
        case 5:
            if (!ParseLensNumbers(value, 4, v)) break;
            for (int i = 0; i < 4; ++i) l.k[i] = v[i];
            return true;
        case 6:
            return ParseLensPoints(value, ';', l, why);
        default:
            if (!ParseLensNumber(value, v[0])) break;
            // Entries 2, 3, 4, 7 and 8 are the single-number keys. The null ones have a case of
            // their own above and must not get here, since the pointer is used unchecked.
            double* fields[] = {nullptr, nullptr, &l.radius,    &l.fieldOfView, &l.pixelFactor,
                                nullptr, nullptr, &s.mountTilt, &s.mountRoll};
            *fields[key] = v[0];
            return true;
    }
    const char* wanted[] = {"", "X, Y",     "a number", "a number", "a number", "K1, K2, K3, K4",
                            "", "a number", "a number"};
    why = "bad value " + Quote(value) + " for " + kKeys[key] + ": expected " + wanted[key];
    return false;
}

}  // namespace

// Gives one field more than there are separators: "30:0.3;" split at the semicolon is "30:0.3" and
// an empty field. The parsers refuse that empty field, so a trailing separator is an error.
std::vector<std::string> SplitLensText(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// On failure out may already hold the numbers before the bad one, so callers pass a scratch array
// and copy from it.
bool ParseLensNumbers(const std::string& text, std::size_t count, double* out) {
    const std::vector<std::string> parts = SplitLensText(text, ',');
    if (parts.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ParseLensNumber(parts[i], out[i])) return false;
    }
    return true;
}

// Compares the name with each constant from first to last. The constants must be consecutive and
// each have a name in LensProjectionName, since comparing a string with a null pointer is
// undefined.
int LensProjectionByName(const std::string& name) {
    for (int p = LENS_PROJECTION_EQUIDISTANT; p <= LENS_PROJECTION_TABLE; ++p) {
        if (name == LensProjectionName(p)) return p;
    }
    return 0;
}

const char* LensProjectionName(int projection) {
    switch (projection) {
        case LENS_PROJECTION_EQUIDISTANT:
            return "equidistant";
        case LENS_PROJECTION_EQUISOLID:
            return "equisolid";
        case LENS_PROJECTION_STEREOGRAPHIC:
            return "stereographic";
        case LENS_PROJECTION_ORTHOGRAPHIC:
            return "orthographic";
        case LENS_PROJECTION_POLYNOMIAL:
            return "polynomial";
        case LENS_PROJECTION_TABLE:
            return "table";
        default:
            return nullptr;
    }
}

std::string LensNumberText(double v) {
    // The shortest form of a double has at most 24 characters, as in -1.7976931348623157e+308, so
    // 40 are enough and r.ec needs no test.
    char text[40];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

bool ParseLensNumber(const std::string& text, double& v) {
    std::string s = Trim(text);
    // from_chars takes no plus sign; a hand-written file may have one.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.erase(0, 1);
    if (s.empty()) return false;
    double parsed = 0;
    const std::from_chars_result r = std::from_chars(s.data(), s.data() + s.size(), parsed);
    // Refuses text with no number or one out of range, text left over (14o0 stops at the o), and
    // inf or nan, which from_chars accepts. v is written only past this point.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(parsed)) return false;
    v = parsed;
    return true;
}

bool ParseLensPoints(const std::string& text, char sep, tagLens& lens, std::string& why) {
    tagLensPoint points[LENS_TABLE_MAX_POINTS];
    int n = 0;
    // Splitting an empty text would give one empty field and a bad-sample error, so having no
    // samples is handled apart.
    if (!Trim(text).empty()) {
        const std::vector<std::string> parts = SplitLensText(text, sep);
        // This test must come before the loop: it is what keeps n inside points.
        if (parts.size() > static_cast<std::size_t>(LENS_TABLE_MAX_POINTS)) {
            why = "table of " + std::to_string(parts.size()) + " samples: at most " +
                  std::to_string(LENS_TABLE_MAX_POINTS);
            return false;
        }
        for (const std::string& part : parts) {
            const std::size_t colon = part.find(':');
            if (colon == std::string::npos ||
                !ParseLensNumber(part.substr(0, colon), points[n].angle) ||
                !ParseLensNumber(part.substr(colon + 1), points[n].radius)) {
                why = "bad table sample " + Quote(Trim(part)) + ": expected ANGLE:RADIUS";
                return false;
            }
            ++n;
        }
    }
    for (int i = 0; i < n; ++i) lens.table[i] = points[i];
    lens.tablePoints = n;
    return true;
}

bool ReadLensFile(const std::string& path, LensSettings& out, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    LensSettings s;
    s.lens.pixelFactor = 1;
    int seenOn[kKeyCount] = {};
    std::string line;
    for (int number = 1; std::getline(f, line); ++number) {
        // The cut comes before the search for the equals sign, so one inside a comment does not
        // count, and no value can contain a #.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        if (Trim(line).empty()) continue;
        auto fail = [&](const std::string& why) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("expected KEY = VALUE, not " + Quote(Trim(line)));
        const std::string key = Trim(line.substr(0, eq));
        int k = 0;
        while (k < kKeyCount && key != kKeys[k]) ++k;
        if (k == kKeyCount) {
            return fail("unknown key " + Quote(key) +
                        " (projection, center, radius, fov, pixel-factor, k, table, mount-tilt or "
                        "mount-roll)");
        }
        if (seenOn[k] != 0) {
            return fail(key + " given twice (first on line " + std::to_string(seenOn[k]) + ")");
        }
        seenOn[k] = number;
        std::string why;
        if (!ApplyKey(k, Trim(line.substr(eq + 1)), s, why)) return fail(why);
    }
    // getline also stops on a read error. bad() tells that from the plain end of the file, so half
    // a file is not taken as whole.
    if (f.bad()) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    out = s;
    return true;
}

bool LensFileText(const LensSettings& s, std::string& text, std::string& error) {
    const tagLens& l = s.lens;
    // PointsText uses this count as its index limit, so one out of range would read past the
    // table.
    if (l.tablePoints < 0 || l.tablePoints > LENS_TABLE_MAX_POINTS) {
        error = "a table of " + std::to_string(l.tablePoints) + " samples cannot be written";
        return false;
    }
    text = "# Fisheye lens and mount correction: key = value, # starts a comment.\n";
    // With projection 0 the other lens fields are not written, whatever they hold, and a reader
    // gets the defaults for them.
    if (l.projection == 0) {
        text += "# No lens: the views follow the built-in model.\n";
    } else {
        const char* name = LensProjectionName(l.projection);
        if (name == nullptr) {
            error = "projection " + std::to_string(l.projection) + " has no name";
            return false;
        }
        const double center[2] = {l.centerX, l.centerY};
        text += std::string("projection = ") + name + "\n";
        text += "center = " + Join(center, 2, ", ") + "\n";
        text += "radius = " + LensNumberText(l.radius) + "\n";
        text += "fov = " + LensNumberText(l.fieldOfView) + "\n";
        text += "pixel-factor = " + LensNumberText(l.pixelFactor) + "\n";
        if (HasK(l)) text += "k = " + Join(l.k, 4, ", ") + "\n";
        if (HasTable(l)) text += "table = " + PointsText(l, "; ") + "\n";
    }
    text += "mount-tilt = " + LensNumberText(s.mountTilt) + "\n";
    text += "mount-roll = " + LensNumberText(s.mountRoll) + "\n";
    return true;
}

bool WriteLensFile(const std::string& path, const LensSettings& s, std::string& error) {
    std::string text;
    if (!LensFileText(s, text, error)) {
        error = path + ": " + error;
        return false;
    }
    // Into a sibling first, then renamed over the name: a reader never sees
    // half a file, and a failed write leaves an old file as it was.
    const std::string part = path + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose below can change errno, so what fwrite left is kept.
    const int writeErrno = errno;
    // Buffered bytes may go out only here, so a full disk can show as a failed close; its result
    // counts as much as the write's.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(part.c_str(), path.c_str()) != 0) {
        error =
            "cannot write " + path + ": " + std::strerror(written && closed ? errno : writeErrno);
        std::remove(part.c_str());
        return false;
    }
    return true;
}

std::string LensOptions(const LensSettings& s) {
    const tagLens& l = s.lens;
    std::string text;
    auto add = [&](const std::string& option) {
        if (!text.empty()) text += ' ';
        text += option;
    };
    if (l.projection != 0) {
        const char* name = LensProjectionName(l.projection);
        const double v[5] = {l.centerX, l.centerY, l.radius, l.fieldOfView, l.pixelFactor};
        // This function cannot report failure, so a projection without a name goes out as its
        // number, and a point count out of range below just leaves out the table.
        add("--lens " + (name ? std::string(name) : std::to_string(l.projection)) + "," +
            Join(v, 5, ","));
        if (HasK(l)) add("--lens-k " + Join(l.k, 4, ","));
        if (HasTable(l) && l.tablePoints > 0 && l.tablePoints <= LENS_TABLE_MAX_POINTS) {
            add("--lens-points " + PointsText(l, ","));
        }
    }
    if (s.mountTilt != 0) add("--mount-tilt " + LensNumberText(s.mountTilt));
    if (s.mountRoll != 0) add("--mount-roll " + LensNumberText(s.mountRoll));
    return text;
}
