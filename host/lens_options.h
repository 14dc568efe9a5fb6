// The lens on a command line, as the dewarp command takes it, for every
// front end that has one (dewarp, dewarp-view):
//
//     --lens PROJECTION,CX,CY,RADIUS,FOV[,FACTOR]   the lens record's fields
//     --lens-k K1,K2,K3,K4                          the polynomial's terms
//     --lens-points ANGLE:RADIUS,...                the table's samples
//     --lens-table FILE                             the same, one "ANGLE RADIUS" a line
//     --mount-tilt DEGREES, --mount-roll DEGREES    the mount correction
//
// Only the syntax is checked here; whether the record is a lens is for
// CDewarping::SetLens to say, and LensRefusalDetail() below tells a user
// which field broke which limit. Projection names and table samples are the
// lens file's (tools/common/lens_file.h).
#ifndef DEWARPING_HOST_LENS_OPTIONS_H
#define DEWARPING_HOST_LENS_OPTIONS_H

#include <optional>
#include <string>
#include <utility>

#include "dewarping.h"

namespace dewarp_host {

struct LensOptions {
    std::optional<tagLens> lens;                     // --lens, completed by --lens-k and the tables
    std::optional<std::pair<double, double>> mount;  // --mount-tilt, --mount-roll: degrees
};

// Whether name ("--lens", ...) is one of the options above; each takes a value.
bool IsLensOption(const std::string& name);

// Takes one of them. False with one line in error for a value of the wrong
// form (the options are as they were).
bool ParseLensOption(const std::string& name, const std::string& value, LensOptions& options,
                     std::string& error);

// After the whole command line: --lens-k and the tables complete a --lens.
bool CheckLensOptions(const LensOptions& options, std::string& error);

// " (FIELD: LIMIT)" from the library's GetLastErrorDetail() after a refused
// SetLens(), SetMountCorrection() or LensFromOnvif(), for the end of an
// error line; "" when the library gives none.
inline std::string LensRefusalDetail(const CDewarping& dw) {
    const char* detail = dw.GetLastErrorDetail();
    return detail && *detail ? std::string(" (") + detail + ")" : std::string();
}

}  // namespace dewarp_host

#endif
