// The dewarp command's lens options; see lens_options.h.
#include "lens_options.h"

#include <cstdio>
#include <vector>

#include "lens_file.h"

namespace dewarp_host {
namespace {

// Angle and radius pairs, one per line ("angle radius"; # starts a comment).
bool ReadLensTable(const std::string& path, tagLens& lens, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        error = "--lens-table: cannot read " + path;
        return false;
    }
    // The samples go into a copy, so a file that fails halfway leaves the caller's lens as it was.
    tagLens read = lens;
    char line[256];
    int n = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f) != nullptr) {
        std::string text(line);
        const std::size_t hash = text.find('#');
        // Cutting at the # allows a comment behind a pair and turns a line holding only a comment
        // into a blank one, which does not count as a point.
        if (hash != std::string::npos) text.resize(hash);
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string::npos) continue;  // blank
        const std::size_t gap = text.find_first_of(" \t", start);
        double angle = 0, radius = 0;
        // The count is tested first, so a pair beyond the limit fails the whole file instead of
        // being dropped or written past the table. The gap test has to precede substr(gap), which
        // throws for npos. For "10 55.5 # rim", start is 0 and gap is 2: the angle is "10" and the
        // radius text is " 55.5 ", blanks included.
        ok = n < LENS_TABLE_MAX_POINTS && gap != std::string::npos &&
             ParseLensNumber(text.substr(start, gap - start), angle) &&
             ParseLensNumber(text.substr(gap), radius);
        if (ok) read.table[n++] = {angle, radius};
    }
    std::fclose(f);
    if (!ok) {
        error = "--lens-table " + path + ": want up to " + std::to_string(LENS_TABLE_MAX_POINTS) +
                " lines of ANGLE RADIUS";
        return false;
    }
    read.tablePoints = n;
    lens = read;
    return true;
}

}  // namespace

bool IsLensOption(const std::string& name) {
    return name == "--lens" || name == "--lens-k" || name == "--lens-points" ||
           name == "--lens-table" || name == "--mount-tilt" || name == "--mount-roll";
}

// Each branch parses into locals and touches o only once the value is good, which is what keeps o
// unchanged on failure. The options may come in any order: --lens-k or a table given first creates
// a record that a later --lens completes.
bool ParseLensOption(const std::string& name, const std::string& value, LensOptions& o,
                     std::string& error) {
    auto bad = [&](const std::string& expected) {
        error = "bad value '" + value + "' for " + name + ": expected " + expected;
        return false;
    };
    if (name == "--lens") {
        const std::vector<std::string> parts = SplitLensText(value, ',');
        tagLens lens = o.lens ? *o.lens : tagLens{};
        // The last entry is the factor used when only five parts are given.
        double v[5] = {0, 0, 0, 0, 1};
        bool ok = (parts.size() == 5 || parts.size() == 6) &&
                  (lens.projection = LensProjectionByName(parts[0])) != 0;
        // Part i goes to v[i - 1], as part 0 is the projection name; six parts fill v[0] to v[4].
        // An unknown name has already made ok false.
        for (std::size_t i = 1; ok && i < parts.size(); ++i) ok = ParseLensNumber(parts[i], v[i - 1]);
        if (!ok)
            return bad("PROJECTION,CX,CY,RADIUS,FOV[,FACTOR], PROJECTION one of equidistant, "
                       "equisolid, stereographic, orthographic, polynomial, table");
        lens.centerX = v[0];
        lens.centerY = v[1];
        lens.radius = v[2];
        lens.fieldOfView = v[3];
        lens.pixelFactor = v[4];
        o.lens = lens;
        return true;
    }
    if (name == "--lens-k") {
        double k[4];
        if (!ParseLensNumbers(value, 4, k)) return bad("K1,K2,K3,K4 of the polynomial lens");
        if (!o.lens) o.lens = tagLens{};
        for (int i = 0; i < 4; ++i) o.lens->k[i] = k[i];
        return true;
    }
    if (name == "--lens-table") {
        tagLens lens = o.lens ? *o.lens : tagLens{};
        if (!ReadLensTable(value, lens, error)) return false;
        o.lens = lens;
        return true;
    }
    if (name == "--lens-points") {
        tagLens lens = o.lens ? *o.lens : tagLens{};
        std::string why;
        if (!ParseLensPoints(value, ',', lens, why)) {
            error = "--lens-points: " + why + " (ANGLE:RADIUS,... of the table lens)";
            return false;
        }
        o.lens = lens;
        return true;
    }
    if (name == "--mount-tilt" || name == "--mount-roll") {
        double d = 0;
        if (!ParseLensNumber(value, d)) return bad("degrees");
        // The pair starts at zero, so one mount option alone leaves the other angle 0, and a
        // second one keeps the first.
        if (!o.mount) o.mount = std::make_pair(0.0, 0.0);
        (name == "--mount-tilt" ? o.mount->first : o.mount->second) = d;
        return true;
    }
    error = "not a lens option: " + name;
    return false;
}

// A projection of 0 means that terms or samples arrived without a --lens. This can be told only
// after the last option, since --lens may follow them.
bool CheckLensOptions(const LensOptions& o, std::string& error) {
    if (o.lens && o.lens->projection == 0) {
        error = "--lens-k, --lens-table and --lens-points complete a --lens PROJECTION,CX,CY,RADIUS,FOV";
        return false;
    }
    return true;
}

}  // namespace dewarp_host
