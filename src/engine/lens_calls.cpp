// The host's calibrated lens and mount correction: checked, stored, and
// copied into every view family's state, whose builders project through it.
// Finding the image circle reads one plane of a host frame.
#include <cmath>

#include "calibration/circle_finder.h"
#include "engine/engine.h"
#include "engine/frame_check.h"
#include "lens/mounting.h"
#include "lens/onvif_lens.h"

namespace dewarping {
namespace {

// The public record and the internal one agree field for field.
LensRecord ToRecord(const tagLens& l) {
    // Works on any host record, checked or not: SetLens converts first and validates the result,
    // so nothing here may rely on the values.
    LensRecord r{};
    r.projection = l.projection;
    r.centerX = l.centerX;
    r.centerY = l.centerY;
    r.radius = l.radius;
    r.fieldOfView = l.fieldOfView;
    r.pixelFactor = l.pixelFactor;
    for (int i = 0; i < 4; ++i) r.k[i] = l.k[i];
    r.tablePoints = l.tablePoints;
    // Copies every slot rather than the first tablePoints: that count is still unchecked here, and
    // a bad one would run the loop past the arrays.
    for (int i = 0; i < kLensTableMaxPoints; ++i) {
        r.table[i].angle = l.table[i].angle;
        r.table[i].radius = l.table[i].radius;
    }
    return r;
}

// Fills a fresh tagLens, so the caller's whole record is overwritten, unused table slots included.
tagLens ToPublic(const LensRecord& r) {
    tagLens l{};
    l.projection = r.projection;
    l.centerX = r.centerX;
    l.centerY = r.centerY;
    l.radius = r.radius;
    l.fieldOfView = r.fieldOfView;
    l.pixelFactor = r.pixelFactor;
    for (int i = 0; i < 4; ++i) l.k[i] = r.k[i];
    l.tablePoints = r.tablePoints;
    for (int i = 0; i < kLensTableMaxPoints; ++i) {
        l.table[i].angle = r.table[i].angle;
        l.table[i].radius = r.table[i].radius;
    }
    return l;
}

// Copies the engine's lens into the three view families' states: the
// perspective cells of the composites and the wall composites, and the
// panoramas. Without a lens each gets the default setting (built-in model).
void ApplyLens(DewarpEngine& e) {
    // The mount correction goes in only together with a lens. Without one, the stored tilt and
    // roll reach no view until SetLens runs this again.
    LensSetting setting;
    if (e.lensSet) {
        // Should MakeLens refuse the record, calibrated becomes false.
        setting.calibrated = MakeLens(e.lensRecord, setting.lens) == LensFault::kNone;
        setting.mount = MountRotation(e.mountTilt, e.mountRoll);
    }
    e.compositeState.mapState.lens = setting;
    e.wallState.mapState.lens = setting;
    e.panoramaState.lens = setting;
    // The table's entries were projected through the old setting, so the next Update() has to
    // rebuild them.
    e.remap.ready = false;
}

}  // namespace

// ToRecord and ToPublic index both tables up to the internal constant, so a smaller public table
// would be overrun.
static_assert(kLensTableMaxPoints == LENS_TABLE_MAX_POINTS, "one table size");

DewarpResult SetLens(DewarpEngine& e, const tagLens* lens) {
    if (lens == nullptr) {
        e.detail = "lens: no record (a null pointer)";
        return RESULT_NULL_POINTER;
    }
    // Converted and validated in locals, so a refused lens leaves the previous one in force.
    const LensRecord record = ToRecord(*lens);
    const LensFault fault = ValidateLensRecord(record);
    if (fault != LensFault::kNone) {
        e.detail = LensFaultText(fault);
        return RESULT_INVALID_LENS;
    }
    e.detail = "";
    e.lensRecord = record;
    e.lensSet = true;
    // Comes after the record and flag are stored, because ApplyLens reads both from the engine.
    ApplyLens(e);
    return RESULT_SUCCESS;
}

DewarpResult GetLens(const DewarpEngine& e, tagLens* lens) {
    if (lens == nullptr) return RESULT_NULL_POINTER;
    if (!e.lensSet) return RESULT_INVALID_INPUT;
    *lens = ToPublic(e.lensRecord);
    return RESULT_SUCCESS;
}

// The mount correction survives this call: a lens set later is combined with the same tilt and
// roll.
DewarpResult ClearLens(DewarpEngine& e) {
    e.lensSet = false;
    e.lensRecord = LensRecord{};
    ApplyLens(e);
    return RESULT_SUCCESS;
}

DewarpResult SetMountCorrection(DewarpEngine& e, double tiltDegrees, double rollDegrees) {
    // The finite test is needed for NaN, which compares false with everything and would pass the
    // range test. Exactly 90 is accepted, 90.5 is refused.
    if (!std::isfinite(tiltDegrees) || !std::isfinite(rollDegrees) ||
        std::fabs(tiltDegrees) > 90 || std::fabs(rollDegrees) > 90) {
        e.detail = "mount correction: tilt and roll must be finite, within +-90 degrees";
        return RESULT_INVALID_INPUT;
    }
    e.detail = "";
    e.mountTilt = tiltDegrees;
    e.mountRoll = rollDegrees;
    ApplyLens(e);
    return RESULT_SUCCESS;
}

// Needs no engine and installs nothing: the caller passes the completed record to SetLens.
DewarpResult FindImageCircle(const tagFrame* frame, tagLens* lens, double* confidence) {
    if (lens == nullptr) return RESULT_NULL_POINTER;
    const DewarpResult check = CheckFrameRecord(frame, FrameRole::kInput);
    if (check != RESULT_SUCCESS) return check;
    CirclePlane plane;
    plane.pixels = frame->planes[0];
    plane.rowStride = frame->strides[0];
    plane.width = frame->width;
    plane.height = frame->height;
    switch (frame->format) {
        case PIXEL_FORMAT_RGB24:
        case PIXEL_FORMAT_BGR24:
            plane.bytesPerPixel = 3;
            plane.read = PlaneRead::kAverageOfThree;
            break;
        case PIXEL_FORMAT_RGBA:
        case PIXEL_FORMAT_BGRA:
            plane.bytesPerPixel = 4;
            plane.read = PlaneRead::kAverageOfThree;
            break;
        // An unknown format cannot land here, since CheckFrameRecord has already refused it.
        default:  // grey, and the Y plane of NV12 and I420
            plane.bytesPerPixel = 1;
            plane.read = PlaneRead::kByte;
            break;
    }
    // Picks the overload taking a CirclePlane, which does the search; it is not a recursive call.
    const CircleSearch search = dewarping::FindImageCircle(plane);
    if (search.status == CircleStatus::kInvalidPlane) return RESULT_INVALID_IMAGE_RANGE;
    if (search.status != CircleStatus::kFound) return RESULT_CIRCLE_NOT_FOUND;
    // Only the circle is written. Projection, field of view and the other members keep what the
    // host put there, and a failed search changes nothing.
    lens->centerX = search.circle.centerX;
    lens->centerY = search.circle.centerY;
    lens->radius = search.circle.radius;
    if (confidence != nullptr) *confidence = search.circle.confidence;
    return RESULT_SUCCESS;
}

// Results go to the caller's record and detail text. The null-pointer returns leave detail as it
// was.
DewarpResult LensFromOnvif(double offsetX, double offsetY, const tagLensPoint* points,
                           int pointCount, double xFactor, int width, int height, tagLens* lens,
                           const char*& detail) {
    if (lens == nullptr) return RESULT_NULL_POINTER;
    // An empty description is no lens, whatever its pointer.
    if (pointCount < 1 || pointCount > kLensTableMaxPoints) {
        detail = "ONVIF points: a description needs 1 to 64 points";
        return RESULT_INVALID_LENS;
    }
    if (points == nullptr) return RESULT_NULL_POINTER;
    // The count check above keeps the copy within this array: 64 points fit, 65 were refused.
    LensPoint copied[kLensTableMaxPoints];
    for (int i = 0; i < pointCount; ++i) copied[i] = {points[i].angle, points[i].radius};
    OnvifLensDescription description;
    description.offsetX = offsetX;
    description.offsetY = offsetY;
    // Points at the local array, so the description must not be used after this function returns.
    description.points = copied;
    description.pointCount = pointCount;
    description.xFactor = xFactor;
    LensRecord record{};
    const LensFault fault = LensRecordFromOnvif(description, width, height, record);
    if (fault != LensFault::kNone) {
        detail = LensFaultText(fault);
        return RESULT_INVALID_LENS;
    }
    detail = "";
    *lens = ToPublic(record);
    return RESULT_SUCCESS;
}

}  // namespace dewarping
