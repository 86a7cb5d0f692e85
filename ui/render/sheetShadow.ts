// The soft drop shadow under the document sheet and the editor field, drawn once into an image.
//
// This web view paints in software and repaints the whole window for any change on the page: a
// slice of a long document going in, a keystroke in the editor, a colour toggled far below the
// fold. A CSS box shadow is blurred again at every such paint, and the sheet's two blurred
// shadows took a fifth to a third of each one (about 5-10 ms of 18-35 ms at 1200×776). Drawn
// once into an image and laid around the box as a border image, the same shadow costs the
// copying of a few image pieces. The box shadow stays the rule wherever the image cannot be
// drawn (no OffscreenCanvas): see document.css. The boot's warm-up draws it.

/** The sheet's shadows, as in its CSS `box-shadow`. */
const SHEET_SHADOWS = [
  { y: 10, blur: 30, spread: -12, alpha: 0.12 },
  { y: 2, blur: 6, spread: -2, alpha: 0.06 },
] as const;
/** The sheet's corner radius, in CSS pixels. */
const SHEET_RADIUS = 22;

/** How far the shadow reaches outside the box: the largest offset, spread and blur, with room. */
const OUTSIDE = 48;
/**
 * How far along each edge, from a corner, the shadow differs from its straight run: the
 * corner's radius, the blur's reach and the offset. Past it the edge's shadow is the same all
 * along, so stretching a strip of it draws any length exactly.
 */
const INSIDE = 80;
/** The straight strip between two corners that is stretched along each edge. */
const STRIP = 16;

/** The name of the custom property that holds the whole `border-image` value. */
const SHEET_SHADOW_PROPERTY = '--sheet-shadow';
/** The root's attribute that tells the style sheets the image is there. */
const SHEET_SHADOW_ATTRIBUTE = 'data-sheet-shadow';

/** The geometry of the image and of the border image that lays it around a box, in CSS pixels. */
function shadowGeometry() {
  const box = 2 * INSIDE + STRIP;
  const size = box + 2 * OUTSIDE;
  return { box, size, outside: OUTSIDE, width: OUTSIDE + INSIDE, slicePercent: ((OUTSIDE + INSIDE) / size) * 100 };
}

/** The `border-image` value that lays the image at `url` around a box. */
function borderImageValue(url: string): string {
  const { slicePercent, width, outside } = shadowGeometry();
  return `url("${url}") ${slicePercent.toFixed(4)}% / ${width}px / ${outside}px stretch`;
}

/** Draws the shadows of a box of `box` CSS pixels, `outside` from each edge of a square canvas, and clears the box itself. */
function paintShadow(g: OffscreenCanvasRenderingContext2D, scale: number): void {
  const { box, outside } = shadowGeometry();
  // The shape is drawn far off the canvas and only its shadow is moved onto it, so that the
  // box itself is never filled: a box shadow is never seen under its box.
  const away = 10_000;
  g.setTransform(scale, 0, 0, scale, 0, 0);
  for (const { y, blur, spread, alpha } of SHEET_SHADOWS) {
    g.save();
    g.shadowColor = `rgba(0, 0, 0, ${alpha})`;
    // A canvas blur and a CSS blur radius are the same length: twice the deviation. The shadow
    // offset is in device pixels, unlike the path.
    g.shadowBlur = blur * scale;
    g.shadowOffsetX = away * scale;
    g.shadowOffsetY = y * scale;
    g.beginPath();
    g.roundRect(outside - spread - away, outside - spread, box + 2 * spread, box + 2 * spread, Math.max(0, SHEET_RADIUS + spread));
    g.fillStyle = '#000';
    g.fill();
    g.restore();
  }
  // The box's own area is left clear, as a box shadow is clipped to the outside of its box.
  g.globalCompositeOperation = 'destination-out';
  g.beginPath();
  g.roundRect(outside, outside, box, box, SHEET_RADIUS);
  g.fill();
  g.globalCompositeOperation = 'source-over';
}

let drawing: Promise<boolean> | null = null;

/**
 * Draws the shadow image once and hands it to the style sheets; resolves with whether it did.
 * Until then, and where it cannot, the sheet keeps its box shadow.
 */
export function drawSheetShadow(root: HTMLElement = document.documentElement): Promise<boolean> {
  drawing ??= draw(root).catch((err) => {
    console.error('Drawing the sheet shadow failed:', err);
    return false;
  });
  return drawing;
}

async function draw(root: HTMLElement): Promise<boolean> {
  if (typeof OffscreenCanvas !== 'function' || typeof FileReader !== 'function') return false;
  // Drawn at the screen's density, so that the blur is as fine as the box shadow's.
  const scale = Math.max(1, Math.min(4, globalThis.devicePixelRatio || 1));
  const side = Math.round(shadowGeometry().size * scale);
  const canvas = new OffscreenCanvas(side, side);
  const g = canvas.getContext('2d');
  if (!g) return false;
  paintShadow(g, scale);
  const blob = await canvas.convertToBlob({ type: 'image/png' });
  // The page's security policy lets images come from data URLs, not from blob URLs.
  const url = await new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
  root.style.setProperty(SHEET_SHADOW_PROPERTY, borderImageValue(url));
  root.setAttribute(SHEET_SHADOW_ATTRIBUTE, '');
  return true;
}
