// A synthetic fisheye picture: a room seen by an equidistant 180-degree lens
// (ceiling: looking down; wall: looking along the floor), ray-cast pixel by
// pixel. Answers an ImageData-like {data, width, height} and the true lens.
export function syntheticRoom(width = 1280, height = 960, position = 'ceiling') {
    const data = new Uint8ClampedArray(width * height * 4);
    const cx = width / 2 - 0.5, cy = height / 2 - 0.5;
    const R = Math.min(width, height) * 0.49;
    const half = Math.PI / 2;
    const wall = position === 'wall';
    // Room: x in [-4, 4.5], y in [-3, 3.5], floor at z = -2.6, ceiling at z = 0.4; camera at the origin.
    const box = { x0: -4, x1: 4.5, y0: -3, y1: 3.5, z0: -2.6, z1: 0.4 };
    const wallColors = [[196, 84, 70], [70, 140, 196], [92, 176, 96], [214, 180, 72]];
    for (let v = 0; v < height; ++v) {
        for (let u = 0; u < width; ++u) {
            const o = 4 * (v * width + u);
            const dx = u - cx, dy = v - cy;
            const r = Math.hypot(dx, dy);
            data[o + 3] = 255;
            if (r > R) continue;
            const theta = (r / R) * half, phi = Math.atan2(dy, dx);
            // Lens frame: x right, y down the picture, axis out of the lens.
            const lx = Math.sin(theta) * Math.cos(phi), ly = Math.sin(theta) * Math.sin(phi), lz = Math.cos(theta);
            // World: ceiling camera looks down -z; wall camera looks along +y, picture up = +z.
            const d = wall ? [lx, lz, -ly] : [lx, -ly, -lz];
            const p0 = wall ? [0, box.y0 + 0.05, -1.2] : [0.2, -0.3, 0];
            let t = Infinity, axis = -1, side = 0;
            for (let a = 0; a < 3; ++a) {
                if (Math.abs(d[a]) < 1e-9) continue;
                const lo = [box.x0, box.y0, box.z0][a], hi = [box.x1, box.y1, box.z1][a];
                const ta = ((d[a] > 0 ? hi : lo) - p0[a]) / d[a];
                if (ta > 0 && ta < t) { t = ta; axis = a; side = d[a] > 0 ? 1 : 0; }
            }
            const hx = p0[0] + t * d[0], hy = p0[1] + t * d[1], hz = p0[2] + t * d[2];
            let c;
            if (axis === 2 && side === 0) {  // floor: tiles, a rug and a table
                const tile = (Math.floor(hx * 2) + Math.floor(hy * 2)) & 1;
                c = tile ? [205, 205, 200] : [120, 118, 112];
                if (Math.hypot(hx - 1.5, hy + 1) < 0.9) c = [150, 40, 120];
                if (Math.abs(hx + 1.8) < 0.7 && Math.abs(hy - 1.6) < 0.45) c = [110, 70, 40];
            } else if (axis === 2) {  // ceiling
                c = [235, 235, 228];
                if (Math.hypot(hx - 2, hy - 2) < 0.4) c = [255, 250, 190];
            } else {  // walls: a colour each, a door, a window, a stripe at 1 m
                const k = axis * 2 + side;
                c = wallColors[k].slice();
                const along = axis === 0 ? hy : hx;
                if (Math.abs(hz - (box.z0 + 1.6)) < 0.03) c = [30, 30, 30];
                if (k === 1 && Math.abs(along - 0.5) < 0.5 && hz < box.z0 + 2.1) c = [80, 50, 30];
                if (k === 2 && Math.abs(along) < 1.1 && hz > box.z0 + 1.0 && hz < box.z0 + 2.0) c = [170, 220, 250];
                if (k === 3 && Math.abs(along + 2) < 0.4 && Math.abs(hz - (box.z0 + 1.3)) < 0.4) c = [250, 250, 250];
                const shade = Math.floor(along * 4) & 1 ? 1 : 0.93;
                c = c.map((x) => x * shade);
            }
            const fog = Math.max(0.55, 1 - t / 25);
            data[o] = c[0] * fog;
            data[o + 1] = c[1] * fog;
            data[o + 2] = c[2] * fog;
        }
    }
    return {
        image: { data, width, height },
        lens: { projection: 'equidistant', centerX: cx, centerY: cy, radius: R, fieldOfView: 180 },
    };
}
