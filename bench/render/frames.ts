// Where the time of long frames went while a document opened in the real app: the page puts its
// own steps in its performance timeline (rendering the stand-in, putting it in, insertion slices,
// sanitizing, colouring applied); what they do not cover is the tab opening, style, layout and
// painting.

/**
 * Time inside frames over 100 ms, by step: rendering the stand-in, putting it in, insertion
 * slices (sanitizing included), sanitizing alone, colouring applied, the decoration pass at the end; `other` is what no step
 * of the page accounts for (opening the tab, style, layout, painting).
 */
export interface FrameWork {
  opening: number;
  openingInsert: number;
  slice: number;
  sanitize: number;
  colour: number;
  decorate: number;
  other: number;
}

export const STEPS: Record<Exclude<keyof FrameWork, 'other'>, string> = {
  opening: 'quillora:opening',
  openingInsert: 'quillora:opening-insert',
  slice: 'quillora:slice',
  sanitize: 'quillora:sanitize',
  colour: 'quillora:colour',
  decorate: 'quillora:decorate',
};

/** How much of the frames `[from, to]` each step's timeline entries cover. */
export function frameWork(frames: [number, number][], entries: Record<string, [number, number][]>): FrameWork {
  const overlap = (name: string) =>
    frames.reduce((sum, [from, to]) => sum + (entries[name] ?? []).reduce((s, [a, b]) => s + Math.max(0, Math.min(to, b) - Math.max(from, a)), 0), 0);
  const total = frames.reduce((sum, [from, to]) => sum + to - from, 0);
  const work = Object.fromEntries(Object.entries(STEPS).map(([k, name]) => [k, overlap(name)])) as Omit<FrameWork, 'other'>;
  // Sanitizing happens inside slices (and inside the stand-in's render).
  return { ...work, other: Math.max(0, total - work.opening - work.openingInsert - work.slice - work.colour - work.decorate) };
}

export const workLine = (w: FrameWork) =>
  `stand-in render ${w.opening.toFixed(0)}, stand-in insert ${w.openingInsert.toFixed(0)}, slices ${w.slice.toFixed(0)} (sanitize ${w.sanitize.toFixed(0)}), ` +
  `colouring ${w.colour.toFixed(0)}, decoration pass ${w.decorate.toFixed(0)}, other (tab, style, layout, paint) ${w.other.toFixed(0)} ms`;

