#!/bin/sh
# The demo's synthetic fisheye frame through a real pipeline: every frame that
# fisheyedewarp makes of it equals the dewarp command's picture of the same view.
# Usage: demo_pipeline.sh DEWARP GST-LAUNCH DIR
set -eu
dewarp=$1 launch=$2 dir=$3
mkdir -p "$dir"
"$dewarp" --demo "$dir" >/dev/null
for view in quad 360-3rect 360-8rect double-panorama single; do
    "$launch" -q filesrc location="$dir/fisheye-ceiling.png" ! pngdec ! imagefreeze num-buffers=3 \
        ! fisheyedewarp view=$view ! video/x-raw,format=RGB ! multifilesink location="$dir/gst-$view-%d.rgb"
    "$launch" -q filesrc location="$dir/ceiling-$view.png" ! pngdec ! videoconvert \
        ! video/x-raw,format=RGB ! filesink location="$dir/dewarp-$view.rgb"
    for i in 0 1 2; do
        cmp "$dir/gst-$view-$i.rgb" "$dir/dewarp-$view.rgb"
    done
done
