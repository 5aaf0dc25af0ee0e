// What a part of the page looks like, in pixels as the screen shows them (the checks that judge by
// computed styles cannot tell a ring drawn in the card's own colour from one that shows).
//
//   const a = await pixels(page, rect);   { x, y, width, height, at(x, y) -> [r, g, b] } in window pixels
//   contrast(a.at(x, y), b.at(x, y))      the contrast ratio of two colours (1 to 21)
import { inflateSync } from 'node:zlib';

// A PNG as the browser writes it: 8 bits a channel, RGB or RGBA, not interlaced.
export function decodePng(png) {
  if (png.readUInt32BE(12) !== 0x49484452) throw new Error('not a PNG');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const depth = png[24];
  const type = png[25];
  if (depth !== 8 || (type !== 2 && type !== 6) || png[28] !== 0) throw new Error(`a PNG of depth ${depth}, colour type ${type} is not read here`);
  const channels = type === 6 ? 4 : 3;
  const idat = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const kind = png.toString('latin1', at + 4, at + 8);
    if (kind === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + length));
    if (kind === 'IEND') break;
    at += 12 + length;
  }
  // Unfiltered in place, line by line: each line's filter byte stays before it.
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  for (let y = 0; y < height; y++) {
    const at = y * (stride + 1) + 1;
    const up = at - stride - 1;
    const filter = raw[at - 1];
    if (filter === 0) continue;
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? raw[at + i - channels] : 0;
      const above = y > 0 ? raw[up + i] : 0;
      const corner = y > 0 && i >= channels ? raw[up + i - channels] : 0;
      let add;
      if (filter === 1) add = left;
      else if (filter === 2) add = above;
      else if (filter === 3) add = (left + above) >> 1;
      else {
        const p = left + above - corner;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - above);
        const pc = Math.abs(p - corner);
        add = pa <= pb && pa <= pc ? left : pb <= pc ? above : corner;
      }
      raw[at + i] = (raw[at + i] + add) & 0xff;
    }
  }
  return { width, height, channels, data: raw, offset: (x, y) => y * (stride + 1) + 1 + x * channels };
}

const channel = (c) => {
  const s = c / 255;
  return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
};
const linear = Float64Array.from({ length: 256 }, (_, c) => channel(c));
export const luminance = ([r, g, b]) => 0.2126 * linear[r] + 0.7152 * linear[g] + 0.0722 * linear[b];
export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The window's pixels in `clip` (window coordinates), straight from the browser's own capture (a
// third of the time of a screenshot that first settles the page: the checks settle it
// themselves). The capture takes its clip in the document's coordinates: where the document has
// scrolled, the window's part lies that much further on. One at a time: two captures of different
// parts at once may each return the other's.
const sessions = new WeakMap();
async function capture(page, clip) {
  let session = sessions.get(page);
  if (!session) {
    session = page.context().newCDPSession(page);
    sessions.set(page, session);
  }
  const cdp = await session;
  const { cssVisualViewport: view } = await cdp.send('Page.getLayoutMetrics');
  const { data } = await cdp.send('Page.captureScreenshot', { format: 'png', clip: { ...clip, x: clip.x + view.pageX, y: clip.y + view.pageY, scale: 1 }, optimizeForSpeed: true });
  return Buffer.from(data, 'base64');
}

// The pixels of `rect` (window coordinates, as an element's box gives them; clipped to the
// window), at the window's scale of one.
export async function pixels(page, rect) {
  const view = page.viewportSize();
  const x = Math.max(0, Math.floor(rect.x));
  const y = Math.max(0, Math.floor(rect.y));
  const width = Math.min(view.width, Math.ceil(rect.x + rect.width)) - x;
  const height = Math.min(view.height, Math.ceil(rect.y + rect.height)) - y;
  if (width <= 0 || height <= 0) return null;
  const png = await capture(page, { x, y, width, height });
  const image = decodePng(png);
  const scale = image.width / width;
  return {
    x, y, width, height,
    at: (px, py) => {
      const ix = Math.min(image.width - 1, Math.floor((px - x) * scale));
      const iy = Math.min(image.height - 1, Math.floor((py - y) * scale));
      const i = image.offset(ix, iy);
      return [image.data[i], image.data[i + 1], image.data[i + 2]];
    },
  };
}

// The colour most of `shot` shows along its outer edge: what the part stands on.
export function groundOf(shot) {
  const counts = new Map();
  const add = (px, py) => {
    const c = shot.at(px, py);
    const key = c.join(',');
    counts.set(key, (counts.get(key) ?? 0) + 1);
  };
  for (let px = shot.x; px < shot.x + shot.width; px++) {
    add(px, shot.y);
    add(px, shot.y + shot.height - 1);
  }
  for (let py = shot.y; py < shot.y + shot.height; py++) {
    add(shot.x, py);
    add(shot.x + shot.width - 1, py);
  }
  const [key] = [...counts].sort((a, b) => b[1] - a[1])[0];
  return key.split(',').map(Number);
}
