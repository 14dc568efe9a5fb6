// A calibrated lens and its mount correction as a small text file, shared by
// the dewarp command (--lens-file) and the viewer (which writes what its
// calibration found). One "key = value" per line, # starts a comment; the
// keys are the words of dewarp's lens options:
//
//     projection = equisolid          # equidistant ... orthographic, polynomial, table
//     center = 1495.5, 1501           # input pixels, whole numbers at pixel centres
//     radius = 1450                   # input pixels at half the field of view
//     fov = 200                       # degrees
//     pixel-factor = 1                # horizontal pixels per radial pixel
//     k = 0.01, -0.002, 0, 0          # the polynomial's k1..k4
//     table = 30:0.3; 60:0.55; 95:0.8 # the table's angle:radius samples
//     mount-tilt = 3                  # degrees
//     mount-roll = 0
//
// Numbers are written in the shortest form that reads back to the same
// double, and read and written alike in every locale. Only the syntax is
// checked here; whether the record is a lens is for CDewarping::SetLens to
// say. Uses only the public header.
#ifndef DEWARP_LENS_FILE_H
#define DEWARP_LENS_FILE_H

#include <cstddef>
#include <string>
#include <vector>

#include "dewarping.h"

struct LensSettings {
    tagLens lens{};  // projection 0: no lens, the built-in model
    double mountTilt = 0, mountRoll = 0;
};

// Reads a lens file. A key left out keeps its default: no projection (the
// built-in model), zero for numbers, pixel factor 1, no mount correction. On
// failure returns false with one line, "FILE:LINE: what is wrong".
bool ReadLensFile(const std::string& path, LensSettings& out, std::string& error);

// Writes the settings so that ReadLensFile gives them back exactly; k is
// written for a polynomial lens or where it is not zero, the table for a
// table lens or where it has samples. The file appears complete or not at all.
bool WriteLensFile(const std::string& path, const LensSettings& s, std::string& error);

// The file's text, as WriteLensFile writes it (false for a projection
// without a name, or a table point count outside [0, LENS_TABLE_MAX_POINTS]).
bool LensFileText(const LensSettings& s, std::string& text, std::string& error);

// The dewarp options that give these settings, on one line, with the same
// numbers as the file: "--lens P,CX,CY,R,FOV,F", then "--lens-k ..." and
// "--lens-points ..." where the file has k or a table, and "--mount-tilt",
// "--mount-roll" where they are not zero. Empty for no lens and no mount.
std::string LensOptions(const LensSettings& s);

// Lens projections by their names (equidistant, equisolid, stereographic,
// orthographic, polynomial, table); 0 / null for none.
int LensProjectionByName(const std::string& name);
const char* LensProjectionName(int projection);

// A double in the shortest text that reads back to it, locale-free.
std::string LensNumberText(double v);

// Parses a whole finite number (surrounding blanks allowed), locale-free.
bool ParseLensNumber(const std::string& text, double& v);

// The fields of text between separators (an empty text gives one empty field).
std::vector<std::string> SplitLensText(const std::string& text, char sep);

// Exactly count comma-separated numbers of ParseLensNumber's form into out.
bool ParseLensNumbers(const std::string& text, std::size_t count, double* out);

// Parses "ANGLE:RADIUS" samples separated by sep into the lens's table and
// its point count (an empty text gives none). False, with why, for a bad
// sample or more than LENS_TABLE_MAX_POINTS of them; the lens is then as it was.
bool ParseLensPoints(const std::string& text, char sep, tagLens& lens, std::string& why);

#endif
