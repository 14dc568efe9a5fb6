// The constant texts: result codes, version and view-mode list. The spelling
// is part of the interface ("Signle Rectangle" included): hosts match on it.
#include "engine/engine.h"

namespace dewarping {

// Turns result codes and a lens type into fixed texts, beside a constant version string. Both
// functions return string literals, so the pointers stay valid for the whole run and callers must
// not free or modify them. Neither returns null.
const char* ErrorText(DewarpResult code) {
    switch (code) {
        case RESULT_SUCCESS: return "SUCCESS";
        case RESULT_NULL_POINTER: return "NULL POINTER";
        case RESULT_INVALID_INPUT: return "INVALID Input";
        case RESULT_INVALID_COLOR_FORMAT: return "INVALID Color Format";
        case RESULT_INVALID_PARAMETER_TYPE: return "INVALID Parameter Type";
        case RESULT_INVALID_IMAGE_RANGE: return "INVALID Image Range";
        case RESULT_INVALID_CAMERA_POSITION: return "INVALID Camera Position";
        case RESULT_INVALID_VIEW_TYPE: return "INVALID View Type";
        case RESULT_INVALID_DISPLAY_INDEX: return "INVALID Display Index";
        case RESULT_OUT_OF_MEMORY: return "Out Of Memory";
        case RESULT_INVALID_LENS: return "INVALID Lens";
        case RESULT_CIRCLE_NOT_FOUND: return "Circle Not Found";
        case RESULT_FILE_READ_FAIL: return "File Read Fail";
        case RESULT_FILE_WRITE_FAIL: return "File Write Fail";
        case RESULT_NOT_INITIALIZED: return "SDK not initialized";
        case RESULT_GL_UNAVAILABLE: return "GL Unavailable";
        case RESULT_GL_UNSUPPORTED: return "GL Unsupported";
        // A code added to the enum without a case here ends up with this text.
        default: return "NOT Support Error Code";
    }
}

// A const array is local to its file by default; other files can link to it only if an extern
// declaration comes first.
const char kVersionText[] = "Kestrane Dewarping Version 100";

const char* ViewModeListText(int lens) {
    if (lens == LENS_FISHEYE) {
        // The two literals join with no separator, so the space that ends the first one keeps
        // "Signle" and "Rectangle" apart.
        return "View Mode List: 360, Single Panorama, Double Panorama, Quad View, Signle "
               "Rectangle, 360 and 3Rectangle, Single Panorama and 2 Rectangle";
    }
    return "NOT SUPPORT LENS TYPE";
}

}  // namespace dewarping
