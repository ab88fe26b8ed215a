// What the check reads from screenshots: text contrast, focus indicators and the boundaries and
// state indicators of controls. Images are Chromium's PNG screenshots, decoded here.

import zlib from 'node:zlib';

// An 8-bit RGB or RGBA PNG without interlacing (what Chromium writes) as {width, height, data}
// with four bytes per pixel.
export function decodePng(base64) {
  const buf = Buffer.from(base64, 'base64');
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  for (let pos = 8; pos < buf.length;) {
    const length = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      channels = {2: 3, 6: 4}[data[9]];
      if (data[8] !== 8 || !channels || data[12] !== 0) throw new Error('unsupported PNG layout');
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = new Uint8Array(width * height * 4);
  let prev = new Uint8Array(stride);
  let line = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const at = y * (stride + 1);
    const filter = raw[at];
    for (let i = 0; i < stride; i++) {
      const x = raw[at + 1 + i];
      const a = i >= channels ? line[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let v;
      switch (filter) {
        case 0: v = x; break;
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        case 3: v = x + ((a + b) >> 1); break;
        default: {
          const p = a + b - c;
          const pa = Math.abs(p - a);
          const pb = Math.abs(p - b);
          const pc = Math.abs(p - c);
          v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
        }
      }
      line[i] = v & 255;
    }
    for (let x = 0, o = y * width * 4; x < width; x++, o += 4) {
      const i = x * channels;
      out[o] = line[i];
      out[o + 1] = line[i + 1];
      out[o + 2] = line[i + 2];
      out[o + 3] = channels === 4 ? line[i + 3] : 255;
    }
    [prev, line] = [line, prev];
  }
  return {width, height, data: out};
}

// Relative luminance and contrast ratio of 8-bit sRGB colours.
const LINEAR = Float64Array.from({length: 256}, (_, v) => {
  v /= 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
});
export const luminance = (r, g, b) =>
  0.2126 * LINEAR[Math.round(r)] + 0.7152 * LINEAR[Math.round(g)] + 0.0722 * LINEAR[Math.round(b)];
export const ratio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
const lumAt = (img, i) => 0.2126 * LINEAR[img.data[i]] + 0.7152 * LINEAR[img.data[i + 1]] +
    0.0722 * LINEAR[img.data[i + 2]];

// The contrast of each piece of text (items from the page's textItems) inside `clip` (page
// coordinates of the images' origin and size), from a screenshot with the text and one without:
// the most strongly painted pixel gives the text's colour, the pixels behind its glyphs (behind
// its whole boxes when nothing of it shows) give its background, and the worst twentieth of
// those decides.
export function textContrast(painted, bare, items, clip, state) {
  const found = [];
  for (const item of items) {
    let best = -1;
    let color = null;
    const behind = [];
    const boxes = [];
    for (const r of item.rects) {
      const x0 = Math.max(Math.floor(r.left), clip.x);
      const y0 = Math.max(Math.floor(r.top), clip.y);
      const x1 = Math.min(Math.ceil(r.right), clip.x + clip.width, clip.x + painted.width);
      const y1 = Math.min(Math.ceil(r.bottom), clip.y + clip.height, clip.y + painted.height);
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          const i = ((y - clip.y) * painted.width + (x - clip.x)) * 4;
          const p = painted.data;
          const b = bare.data;
          const diff = Math.abs(p[i] - b[i]) + Math.abs(p[i + 1] - b[i + 1]) + Math.abs(p[i + 2] - b[i + 2]);
          if (diff > best) { best = diff; color = [p[i], p[i + 1], p[i + 2]]; }
          boxes.push(i);
          if (diff > 30) behind.push(i);
        }
      }
    }
    if (!boxes.length) continue;
    // The text's own colour, faded by its alpha and its ancestors' opacity over each pixel
    // behind it; the most strongly painted pixel stands in for a colour form not parsed.
    const own = item.color;
    const alpha = own ? own[3] * item.alpha : 1;
    const pixels = behind.length ? behind : boxes;
    const ratios = new Float64Array(pixels.length);
    const b = bare.data;
    for (let k = 0; k < pixels.length; k++) {
      const i = pixels[k];
      const fg = own
        ? [0, 1, 2].map((c) => alpha * own[c] + (1 - alpha) * b[i + c])
        : color;
      ratios[k] = ratio(lumAt(bare, i), luminance(...fg));
    }
    ratios.sort();
    const worst = ratios[Math.floor(ratios.length / 20)];
    const need = item.large ? 3 : 4.5;
    if (worst < need - 0.05) {
      found.push(`${state} ${item.what}: text contrast ${worst.toFixed(2)} (needs ${need}) "${item.text}"`);
    }
  }
  return found;
}

// A focus indicator: the pixels of `focused` (a screenshot of `clip`) that differ from the
// unfocused page `rest` (a screenshot whose origin is rest.x, rest.y; outside it the page is
// bare) must reach 3:1 against what was there over at least half of a 1 px ring around the
// element (`rect`).
export function focusRing(focused, rest, clip, rect) {
  let strong = 0;
  let best = 1;
  for (let y = 0; y < focused.height; y++) {
    for (let x = 0; x < focused.width; x++) {
      const i = (y * focused.width + x) * 4;
      const rx = x + clip.x - rest.x;
      const ry = y + clip.y - rest.y;
      if (rx < 0 || ry < 0 || rx >= rest.width || ry >= rest.height) continue;
      const j = (ry * rest.width + rx) * 4;
      const f = focused.data;
      const r = rest.data;
      if (f[i] === r[j] && f[i + 1] === r[j + 1] && f[i + 2] === r[j + 2]) continue;
      const c = ratio(lumAt(focused, i), lumAt(rest, j));
      if (c >= 3) strong++;
      best = Math.max(best, c);
    }
  }
  const need = Math.round(0.5 * 2 * ((rect.right - rect.left) + (rect.bottom - rect.top)));
  return {strong, need, best};
}

// The colour around a control: the commonest colour 4 to 8 px outside its box (a soft shadow
// or a neighbour takes fewer pixels than the surface the control sits on).
function surround(img, box) {
  const counts = new Map();
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      const dx = Math.max(box.x0 - x, x - box.x1, 0);
      const dy = Math.max(box.y0 - y, y - box.y1, 0);
      const d = Math.max(dx, dy);
      if (d < 4 || d > 8) continue;
      const i = (y * img.width + x) * 4;
      const key = ((img.data[i] >> 3) << 10) | ((img.data[i + 1] >> 3) << 5) | (img.data[i + 2] >> 3);
      const entry = counts.get(key) || {n: 0, lum: 0};
      entry.n++;
      entry.lum += lumAt(img, i);
      counts.set(key, entry);
    }
  }
  let top = null;
  for (const e of counts.values()) if (!top || e.n > top.n) top = e;
  return top ? top.lum / top.n : null;
}

// Pixels of a control's box (2 px beyond it, for a ring or outline drawn just outside) at 3:1
// against its surroundings: a visible boundary needs as many as half its longer side (an
// underline of a field, a thin ring that antialiasing leaves at full strength only in places, a
// border all round, or a filled track).
export function boundary(img, box) {
  const s = surround(img, box);
  if (s === null) return {ok: true};
  let strong = 0;
  let best = 1;
  for (let y = Math.max(0, box.y0 - 2); y <= Math.min(img.height - 1, box.y1 + 2); y++) {
    for (let x = Math.max(0, box.x0 - 2); x <= Math.min(img.width - 1, box.x1 + 2); x++) {
      const c = ratio(lumAt(img, (y * img.width + x) * 4), s);
      if (c >= 3) strong++;
      if (c > best) best = c;
    }
  }
  const need = Math.round(0.5 * Math.max(box.x1 - box.x0 + 1, box.y1 - box.y0 + 1));
  return {ok: strong >= need, strong, need, best};
}

// The state indicator of a control shown in two states (screenshots a and b of one clip): the
// pixels that differ between them. In each state those pixels must either show nothing (an
// empty box, the indicator absent) or draw edges at 3:1 against their neighbours, and in one
// state at least they must draw them.
export function stateIndicator(a, b) {
  const n = a.width * a.height;
  const changed = new Uint8Array(n);
  let count = 0;
  let x0 = a.width;
  let y0 = a.height;
  let x1 = 0;
  let y1 = 0;
  for (let p = 0; p < n; p++) {
    const i = p * 4;
    const d = Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) +
        Math.abs(a.data[i + 2] - b.data[i + 2]);
    if (d <= 24) continue;
    changed[p] = 1;
    count++;
    const x = p % a.width;
    const y = (p - x) / a.width;
    x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
  }
  if (count < 4) return {ok: false, changed: 0};
  const need = Math.max(6, Math.round(0.25 * 2 * ((x1 - x0 + 1) + (y1 - y0 + 1))));
  const judge = (img) => {
    let edges = 0;
    let best = 1;
    const lums = [];
    for (let p = 0; p < n; p++) {
      if (!changed[p]) continue;
      const x = p % img.width;
      const y = (p - x) / img.width;
      const l = lumAt(img, p * 4);
      lums.push(l);
      let strongest = 1;
      for (const [dx, dy] of [[1, 0], [2, 0], [-1, 0], [-2, 0], [0, 1], [0, 2], [0, -1], [0, -2]]) {
        const qx = x + dx;
        const qy = y + dy;
        if (qx < 0 || qy < 0 || qx >= img.width || qy >= img.height) continue;
        strongest = Math.max(strongest, ratio(l, lumAt(img, (qy * img.width + qx) * 4)));
      }
      if (strongest >= 3) edges++;
      best = Math.max(best, strongest);
    }
    lums.sort((p, q) => p - q);
    const lo = lums[Math.floor(lums.length * 0.05)];
    const hi = lums[Math.floor(lums.length * 0.95)];
    return {edges, best, plain: ratio(lo, hi) < 1.5};
  };
  const sa = judge(a);
  const sb = judge(b);
  const fine = (s) => s.edges >= need || s.plain;
  return {ok: fine(sa) && fine(sb) && (sa.edges >= need || sb.edges >= need), changed: count,
    need, a: sa, b: sb};
}
