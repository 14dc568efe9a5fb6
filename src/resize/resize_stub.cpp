// Temporary stand-in until the resize lands.
#include "resize/resize.h"

namespace dewarping {

DewarpResult ResizeImage(const tagBuffer*, tagBuffer*, int) { return RESULT_SUCCESS; }

}  // namespace dewarping
