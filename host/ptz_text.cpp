/*
 * Turns camera text into a list and back, and carries lists to and from a library object.
 * ParsePtz() knows only the syntax, so its result goes through CheckPtz() for the view at hand and
 * then to ApplyPtz(); ReadPtz() and FormatPtz() make the way back. The field count of an entry
 * travels along, so that a value left out of the text is not taken for a zero.
 */
#include "ptz_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "names.h"

namespace dewarp_host {
namespace {

void SkipSpaces(const char*& p) {
    while (*p == ' ' || *p == '\t') ++p;
}

// A decimal number in the C locale: an optional sign, digits, a point, an
// exponent.
bool ReadNumber(const char*& p, double& v) {
    SkipSpaces(p);
    // std::from_chars takes a minus but no plus, so a plus is stepped over here, and a second sign
    // behind it is refused.
    const char* start = *p == '+' ? p + 1 : p;
    if (*start == '+' || *start == '-') {
        if (start != p) return false;  // "+-1"
    }
    const char* end = start;
    while (*end != '\0' && *end != ',' && *end != ';' && *end != ' ' && *end != '\t') ++end;
    const std::from_chars_result r = std::from_chars(start, end, v);
    // from_chars also reads "inf" and "nan", hence the finite test. It may stop early: "1x" yields
    // 1 with p left at the x, which ParsePtz() then refuses as a separator.
    if (r.ec != std::errc() || r.ptr == start || !std::isfinite(v)) return false;
    p = r.ptr;
    SkipSpaces(p);
    return true;
}

// The shortest of %.15g and %.17g that reads back to the same double, so
// that 0.498 stays "0.498" and every value survives a round trip.
void AppendNumber(std::string& s, double v) {
    char buf[64];
    // For 0.1 + 0.2, 15 digits give 0.3, which reads back as another double, so 17 digits are
    // written: 0.30000000000000004.
    for (int precision : {15, 17}) {
        const std::to_chars_result r =
            std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
        double back = 0;
        std::from_chars(buf, r.ptr, back);
        if (back == v || precision == 17) {
            s.append(buf, r.ptr);
            return;
        }
    }
}

}  // namespace

// Entries are stored as they are read, so after false the list may hold those before the error and
// should not be used. A null text counts as empty, and a semicolon after the last entry is
// accepted.
bool ParsePtz(const char* text, PtzList& list) {
    list.count = 0;
    if (text == nullptr) return true;
    const char* p = text;
    bool seen[kMaxPtzIndex + 1] = {};
    for (;;) {
        SkipSpaces(p);
        if (*p == '\0') return true;
        // strtol would also take a sign or other white space, so a digit is required first. An
        // overflowing index comes back as LONG_MAX and fails the range test, which must stand
        // before seen[index].
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        const long index = std::strtol(p, &end, 10);
        if (end == p || index < 0 || index > kMaxPtzIndex || seen[index]) return false;
        if (list.count == VIEW_MAX_CAMERAS) return false;
        p = end;
        SkipSpaces(p);
        if (*p++ != ':') return false;
        PtzEntry e = {static_cast<int>(index), 0, 0.0, 0.0, 0.0};
        // e.fields is both the count so far and the next slot. "0:0.5,0.25" fills pan and tilt and
        // ends with fields 2; a fourth number is refused before fields[3] could be read.
        double* fields[3] = {&e.pan, &e.tilt, &e.zoom};
        for (;;) {
            if (e.fields == 3 || !ReadNumber(p, *fields[e.fields])) return false;
            ++e.fields;
            if (*p != ',') break;
            ++p;
        }
        seen[index] = true;
        list.entries[list.count++] = e;
        if (*p == ';') {
            ++p;
        } else if (*p != '\0') {
            return false;
        }
    }
}

std::string FormatPtz(const PtzList& list) {
    std::string s;
    for (int i = 0; i < list.count; ++i) {
        const PtzEntry& e = list.entries[i];
        if (i > 0) s += ';';
        s += std::to_string(e.index);
        s += ':';
        AppendNumber(s, e.pan);
        if (e.fields > 1) {
            s += ',';
            AppendNumber(s, e.tilt);
            s += ',';
            AppendNumber(s, e.zoom);
        }
    }
    return s;
}

bool CheckPtz(eView view, ePosition position, const PtzList& list, std::string& error) {
    if (list.count == 0) return true;
    const int n = CameraCount(view, position);
    if (n == 0) {
        error = std::string("view ") + NameOfView(view) + " has no PTZ cameras";
        return false;
    }
    for (int i = 0; i < list.count; ++i) {
        // Only the upper bound needs a test for a parsed list, as ParsePtz() admits no negative
        // index. The first bad entry ends the check.
        if (list.entries[i].index < n) continue;
        error = "camera " + std::to_string(list.entries[i].index) + " does not exist on view " +
                NameOfView(view) +
                (n == 1 ? std::string(" (its one camera is 0)")
                        : " (its cameras are 0 to " + std::to_string(n - 1) + ")");
        return false;
    }
    return true;
}

// Each camera is read, changed and written back, which is how fields not given keep their values.
// Cameras moved before a refusal stay moved.
DewarpResult ApplyPtz(CDewarping& dw, eView view, const PtzList& list) {
    for (int i = 0; i < list.count; ++i) {
        const PtzEntry& e = list.entries[i];
        tagPTZ_VALUE v = {0, 0, 0, 0, 0};
        DewarpResult r = dw.GetPtzPosition(view, e.index, &v);
        if (r != RESULT_SUCCESS) return r;
        v.pan = e.pan;
        if (e.fields > 1) v.tilt = e.tilt;
        if (e.fields > 2) v.zoom = e.zoom;
        r = dw.SetPtzPosition(view, e.index, &v);
        if (r != RESULT_SUCCESS) return r;
    }
    return RESULT_SUCCESS;
}

PtzList ReadPtz(const CDewarping& dw, eView view, ePosition position) {
    PtzList list;
    const int n = CameraCount(view, position);
    for (int i = 0; i < n && list.count < VIEW_MAX_CAMERAS; ++i) {
        tagPTZ_VALUE v = {0, 0, 0, 0, 0};
        // A camera that cannot be read is skipped, so an entry's place in the list may differ from
        // its index.
        if (dw.GetPtzPosition(view, i, &v) != RESULT_SUCCESS) continue;
        const int fields = view == VIEW_DOUBLE_PANORAMA ? 1 : 3;
        list.entries[list.count++] = {i, fields, v.pan, v.tilt, v.zoom};
    }
    return list;
}

}  // namespace dewarp_host
