// The share picture: the card data drawn on a canvas in one of two formats.
import type { HeatGrid } from './heat';
import { shareWeeks } from './heat';
import { gradientStops } from './colour';

export interface ShareTile {
  value: string;
  label: string;
  unit?: string;
}

export interface ShareCardData {
  lead: string;
  words: string;
  comparison?: string;
  tiles: ShareTile[];
  heat: HeatGrid;
  site: string;
}

export type ShareFormat = 'liggende' | 'staende';

export const formats: Record<ShareFormat, { width: number; height: number }> = {
  liggende: { width: 1200, height: 630 },
  staende: { width: 1080, height: 1350 },
};

export const heatColours = ['rgb(255 255 255 / 0.13)', '#436751', '#77ac73', '#a2d37e', '#d0f583'];

const family = '"Geist Variable", "Geist", system-ui, sans-serif';

export async function waitForFonts(): Promise<void> {
  try {
    await Promise.all([document.fonts.load(`600 100px ${family}`), document.fonts.load(`400 40px ${family}`)]);
  } catch {
    // Drawn with the fallback font.
  }
}

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

// The largest size from `start` down by 2 at which the text fits `width`, never below 12.
function fit(ctx: CanvasRenderingContext2D, text: string, weight: number, start: number, width: number, spacing = 0): number {
  let size = start;
  for (; size > 12; size -= 2) {
    ctx.font = `${weight} ${size}px ${family}`;
    if (ctx.measureText(text).width + spacing * size * text.length <= width) break;
  }
  return Math.max(12, size);
}

export function drawShareCard(canvas: HTMLCanvasElement, data: ShareCardData, format: ShareFormat, appName: string): void {
  const { width, height } = formats[format];
  const portrait = format === 'staende';
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d context');

  const gradient = ctx.createLinearGradient(0, 0, 0.6 * width, height);
  gradientStops('#2f4a39', '#1b2922', 9).forEach((c, i) => gradient.addColorStop(i / 8, c));
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, width, height);

  // The glass panel.
  const inset = portrait ? 44 : 36;
  const top = portrait ? 226 : 140;
  const panel = { x: inset, y: top, w: width - 2 * inset, h: height - top - inset };
  roundRect(ctx, panel.x, panel.y, panel.w, panel.h, 44);
  ctx.fillStyle = 'rgb(16 38 28 / 0.64)';
  ctx.fill();
  const sheen = ctx.createLinearGradient(0, panel.y, 0, panel.y + panel.h);
  sheen.addColorStop(0, 'rgb(255 255 255 / 0.16)');
  sheen.addColorStop(1, 'rgb(255 255 255 / 0)');
  ctx.fillStyle = sheen;
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = 'rgb(255 255 255 / 0.5)';
  ctx.stroke();

  // Our mark and the site along the top.
  const markWidth = portrait ? 196 : 168;
  ctx.fillStyle = '#f6f7f3';
  ctx.textBaseline = 'middle';
  const markY = top / 2;
  ctx.beginPath();
  ctx.arc(inset + 22, markY, 18, 0, Math.PI * 2);
  ctx.fillStyle = '#d0f583';
  ctx.fill();
  ctx.fillStyle = '#f6f7f3';
  ctx.font = `600 ${fit(ctx, appName, 600, portrait ? 40 : 34, markWidth - 52)}px ${family}`;
  ctx.textAlign = 'left';
  ctx.fillText(appName, inset + 52, markY);
  ctx.font = `600 ${portrait ? 26 : 22}px ${family}`;
  ctx.textAlign = 'right';
  ctx.fillText(data.site, width - inset, markY);

  // Lead, words, comparison.
  const pad = portrait ? 56 : 52;
  const innerX = panel.x + pad;
  const innerW = panel.w - 2 * pad;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  let y = panel.y + pad + (portrait ? 32 : 26);
  ctx.font = `500 ${portrait ? 32 : 26}px ${family}`;
  ctx.fillStyle = '#f6f7f3';
  ctx.fillText(data.lead, innerX, y);
  const wordsSize = fit(ctx, data.words, 600, portrait ? 232 : 168, portrait ? innerW : 600, -0.02);
  y += wordsSize * 0.95;
  ctx.font = `600 ${wordsSize}px ${family}`;
  ctx.fillStyle = '#d0f583';
  ctx.fillText(data.words, innerX - wordsSize * 0.04, y);
  if (data.comparison) {
    const cSize = fit(ctx, data.comparison, 450, portrait ? 38 : 30, portrait ? innerW : 600);
    y += cSize * 1.6;
    ctx.font = `450 ${cSize}px ${family}`;
    ctx.fillStyle = '#f6f7f3';
    ctx.fillText(data.comparison, innerX, y);
  }

  // The heat map: at the right in landscape, in a band in portrait.
  const k = shareWeeks(data.heat, portrait ? 15 : 12);
  const columns = data.heat.slice(data.heat.length - k);
  const tilesH = portrait ? 150 : 120;
  let cell: number;
  let gap: number;
  let hx: number;
  let hy: number;
  if (portrait) {
    gap = 9;
    cell = Math.min(56, (innerW - gap * (k - 1)) / k);
    hx = innerX + (innerW - (cell * k + gap * (k - 1))) / 2;
    hy = y + 70;
  } else {
    cell = 22;
    gap = 6;
    hx = panel.x + panel.w - pad - (cell * k + gap * (k - 1));
    hy = panel.y + pad + 10;
  }
  columns.forEach((column, ci) => {
    column.forEach((c, ri) => {
      if (c.level === -2) return;
      ctx.globalAlpha = c.level === -1 ? 0.5 : 1;
      ctx.fillStyle = heatColours[Math.max(0, c.level)];
      roundRect(ctx, hx + ci * (cell + gap), hy + ri * (cell + gap), cell, cell, cell * 0.24);
      ctx.fill();
    });
  });
  ctx.globalAlpha = 1;

  // Tiles along the bottom.
  const scale = portrait ? 1.15 : 1;
  const n = Math.max(1, data.tiles.length);
  const colW = innerW / n;
  const baseY = panel.y + panel.h - pad;
  data.tiles.forEach((tile, i) => {
    const x = innerX + i * colW + (i > 0 ? 24 : 0);
    if (i > 0) {
      ctx.strokeStyle = 'rgb(255 255 255 / 0.3)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(innerX + i * colW, baseY - tilesH + 20);
      ctx.lineTo(innerX + i * colW, baseY);
      ctx.stroke();
    }
    ctx.font = `600 ${46 * scale}px ${family}`;
    ctx.fillStyle = '#f6f7f3';
    ctx.fillText(tile.value, x, baseY - 36 * scale);
    if (tile.unit) {
      const w = ctx.measureText(tile.value).width;
      ctx.font = `500 ${22 * scale}px ${family}`;
      ctx.fillStyle = '#aab7ad';
      ctx.fillText(tile.unit, x + w + 8, baseY - 36 * scale);
    }
    ctx.font = `450 ${21 * scale}px ${family}`;
    ctx.fillStyle = '#cfd8cf';
    ctx.fillText(tile.label, x, baseY);
  });
}

export function canvasPng(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (!blob) return reject(new Error('the picture could not be encoded'));
      blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject);
    }, 'image/png');
  });
}
