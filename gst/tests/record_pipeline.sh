#!/bin/sh
# Records a turning double panorama with encoders of gstreamer1.0-plugins-good
# and checks that a file came out.
# Usage: record_pipeline.sh GST-LAUNCH OUT.avi
set -eu
launch=$1 out=$2
rm -f "$out"
"$launch" -q -e videotestsrc num-buffers=30 ! video/x-raw,width=640,height=480 ! videoconvert \
    ! fisheyedewarp view=double-panorama pan-speed=30 ! videoconvert \
    ! jpegenc ! avimux ! filesink location="$out"
test -s "$out"
