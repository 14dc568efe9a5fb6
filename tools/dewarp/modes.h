// The three things dewarp does; each returns the process exit status and
// reports its own errors as one line on standard error.
#ifndef DEWARP_MODES_H
#define DEWARP_MODES_H

#include <string>

#include "options.h"
#include "picture.h"
#include "session.h"

namespace dewarp {

int RunPicture(const Options& options);
int RunStream(const Options& options);
int RunDemo(const Options& options);
int RunVideo(const Options& options);  // built with FFmpeg's libraries only

// "dewarp: message" on standard error; returns the exit status for errors.
int Fail(const std::string& message);
void Note(const std::string& message);

// The sub-view outlines drawn on a copy of the input, each in its own colour
// and labelled with its index.
Picture DrawOutlines(const Picture& input, const std::vector<Session::Outline>& outlines);

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // stopped by SIGINT or SIGTERM, as shells report it

}  // namespace dewarp

#endif
