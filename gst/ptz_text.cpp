/*
 * Turns camera text into a PtzList and back. ParsePtz walks a single pointer through the text, and
 * ReadNumber and SkipSpaces move it past what they consume. FormatPtz writes the entries in list
 * order through AppendNumber. Both directions use GLib's C-locale conversions, so a process locale
 * with a decimal comma changes nothing.
 */
#include "ptz_text.h"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fisheyedewarp {
namespace {

void SkipSpaces(const char*& p) {
    while (*p == ' ' || *p == '\t') ++p;
}

bool ReadNumber(const char*& p, double& v) {
    SkipSpaces(p);
    char* end = nullptr;
    v = g_ascii_strtod(p, &end);
    if (end == p || !std::isfinite(v)) return false;
    p = end;
    SkipSpaces(p);
    return true;
}

// The shortest of %.15g and %.17g that reads back to the same double, so
// that 0.498 stays "0.498" and every value survives a round trip.
void AppendNumber(std::string& s, double v) {
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(buf, sizeof buf, "%.15g", v);
    if (g_ascii_strtod(buf, nullptr) != v) g_ascii_formatd(buf, sizeof buf, "%.17g", v);
    s += buf;
}

}  // namespace

bool ParsePtz(const char* text, PtzList& list) {
    list.count = 0;
    if (text == nullptr) return true;
    const char* p = text;
    bool seen[kMaxCameras] = {};
    for (;;) {
        SkipSpaces(p);
        if (*p == '\0') return true;
        char* end = nullptr;
        const long index = std::strtol(p, &end, 10);
        // strtol leaves `end` at `p` when it finds no digits, which refuses a missing index. The
        // range tests must come before seen[index], since they keep that access inside the array.
        if (end == p || index < 0 || index >= kMaxCameras || seen[index]) return false;
        p = end;
        SkipSpaces(p);
        if (*p++ != ':') return false;
        PtzEntry e = {static_cast<int>(index), 0, 0.0, 0.0, 0.0};
        double* fields[3] = {&e.pan, &e.tilt, &e.zoom};
        for (;;) {
            if (e.fields == 3 || !ReadNumber(p, *fields[e.fields])) return false;
            ++e.fields;
            if (*p != ',') break;
            ++p;
        }
        seen[index] = true;
        list.entries[list.count++] = e;
        // A semicolon at the very end is accepted: the loop comes round, meets the terminator and
        // returns true.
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

}  // namespace fisheyedewarp
