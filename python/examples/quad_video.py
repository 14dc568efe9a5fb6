"""Dewarps a ceiling camera's fisheye video into a quad view, with PyAV.

    PYTHONPATH=build/python /usr/bin/python3 python/examples/quad_video.py IN.mp4 OUT.mp4

Any frame size from 16 x 16 up works; the output has the input's size. The
four virtual cameras turn slowly as it plays.
"""

import sys

import av

import dewarping


def main(source, target):
    dw = dewarping.Dewarper(position="ceiling", view="quad", in_format="rgb24")
    out = None
    with av.open(source) as inp, av.open(target, "w") as outp:
        video = inp.streams.video[0]
        stream = outp.add_stream("libx264" if "libx264" in av.codecs_available else "mpeg4",
                                 rate=video.average_rate or 25)
        stream.width, stream.height, stream.pix_fmt = video.width, video.height, "yuv420p"
        for i, frame in enumerate(inp.decode(video)):
            for camera in range(4):
                dw.set_ptz(camera, pan=camera / 4 + i / 1000)
            out = dw(frame.to_ndarray(format="rgb24"), out=out)
            for packet in stream.encode(av.VideoFrame.from_ndarray(out, format="rgb24")):
                outp.mux(packet)
        for packet in stream.encode():
            outp.mux(packet)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
