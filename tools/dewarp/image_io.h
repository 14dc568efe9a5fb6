// Reading and writing pictures: PNG through libpng, JPEG through libjpeg.
// Files are written to a temporary name in the target directory and renamed
// into place, so a failed write never leaves a partial file behind.
#ifndef DEWARP_IMAGE_IO_H
#define DEWARP_IMAGE_IO_H

#include <string>

#include "picture.h"

namespace dewarp {

// Reads a PNG or JPEG file (chosen by its first bytes) as 8-bit RGB. On
// failure returns false and sets error to one line.
bool ReadPicture(const std::string& path, Picture& picture, std::string& error);

// Writes RGB or RGBA (alpha is dropped) as PNG, or as JPEG when the name ends
// in .jpg or .jpeg. On failure returns false, sets error and leaves no file.
bool WritePicture(const std::string& path, const Picture& picture, std::string& error);

// True when the name ends in .png, .jpg or .jpeg (any case).
bool HasPictureExtension(const std::string& path);

}  // namespace dewarp

#endif
