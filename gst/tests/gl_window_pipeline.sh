#!/bin/sh
# glfisheyedewarp into a real window: glimagesink under a virtual X server,
# 30 frames of every kind of view, then a clean end of stream (gst-launch
# exits 0 only then). Exits 77 (skipped) where the X server gives no GL.
# Usage: gl_window_pipeline.sh XVFB-RUN GST-LAUNCH
set -eu
xvfb_run=$1 launch=$2
"$xvfb_run" -a -s "-screen 0 1024x768x24" sh -c '
    launch=$1
    if ! "$launch" -q videotestsrc num-buffers=1 ! glupload ! glimagesink >/dev/null 2>&1; then
        echo "GL unavailable under Xvfb: glimagesink cannot draw; skipped"
        exit 77
    fi
    for view in quad 360-3rect double-panorama single; do
        "$launch" -q videotestsrc num-buffers=30 pattern=ball ! video/x-raw,width=640,height=480 \
            ! glupload ! glfisheyedewarp view=$view ! glimagesink
        "$launch" -q videotestsrc num-buffers=30 ! video/x-raw,format=NV12,width=640,height=480 \
            ! glupload ! glfisheyedewarp view=$view width=800 height=450 ! glimagesink sync=false
    done
    echo "glimagesink: every pipeline ran to its end"' sh "$launch"
