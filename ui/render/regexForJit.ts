// Rewrites of regular expressions into forms that match exactly the same way but that the web
// view's engine compiles to machine code instead of running them in its far slower
// interpreter. The engine gives up on a whole pattern when it holds a group repeated a fixed
// number of times (`(?:…){3}`) or a variable number of times with a minimum above zero
// (`(?:…){1,10}`), or when the saved state its repeated groups need grows past a fixed buffer;
// that state grows with every group in the pattern, including groups that only nest.
//
// - A repeat `X{m,n}` is by definition `X` matched `m` times followed by `X{0,n-m}`, tried in
//   the same order, so it is written out that way.
// - A non-capturing group that is neither repeated nor holds alternatives only nests, so its
//   content takes its place.
// Groups with captures inside are never copied, so the numbering of captures stays as it was.

interface Parsed {
  text: string;
  captures: number;
  /** Index of the first character not consumed (a ")" or the end). */
  end: number;
  /** Whether the text has a "|" outside any group. */
  alternation: boolean;
  /** For a dissolved group, the group as written, for where its content cannot stand alone. */
  wrapped?: string;
}

const QUANTIFIER = /^\{(\d+)(,(\d*))?\}(\??)/;
/** Above this many copies the pattern would grow more than it gains. */
const MAX_COPIES = 8;

/** The same pattern with counted group repeats written out and plain groups dissolved. */
export function rewriteForJit(source: string): string {
  const parsed = parseSequence(source, 0);
  // An unbalanced ")" is left for the engine to report.
  return parsed.end === source.length ? parsed.text : source;
}

/** The same regular expression, rewritten as `rewriteForJit` says. */
export function compiledForJit(re: RegExp): RegExp {
  const source = rewriteForJit(re.source);
  return source === re.source ? re : new RegExp(source, re.flags);
}

/** Whether a pattern is one sequence: balanced, with no alternatives outside a group. */
export function isSingleSequence(source: string): boolean {
  try {
    new RegExp(source);
  } catch {
    return false;
  }
  const parsed = parseSequence(source, 0);
  return parsed.end === source.length && !parsed.alternation;
}

/** Whether a pattern is one non-capturing group made optional, `(?:…)?`, which always matches. */
export function isOptionalGroup(source: string): boolean {
  if (!source.startsWith('(?:') || !source.endsWith(')?') || !isSingleSequence(source)) return false;
  // The group that opens first must be the one that closes last.
  return parseSequence(source, 3).end === source.length - 2;
}

function parseSequence(src: string, start: number): Parsed {
  let text = '';
  let captures = 0;
  let alternation = false;
  let i = start;
  while (i < src.length) {
    const c = src[i]!;
    if (c === ')') break;
    if (c === '|') alternation = true;
    if (c === '\\') {
      text += src.slice(i, i + 2);
      i += 2;
    } else if (c === '[') {
      const end = classEnd(src, i);
      text += src.slice(i, end);
      i = end;
    } else if (c === '(') {
      const group = parseGroup(src, i);
      // After an unfinished escape ("\\c", "\\x4", "\\u00") the content would complete it.
      const joins = group.wrapped !== undefined && /\\(?:c|x[0-9a-fA-F]?|u[0-9a-fA-F]{0,3})$/.test(text);
      text += joins ? group.wrapped : group.text;
      captures += group.captures;
      i = group.end;
    } else {
      text += c;
      i++;
    }
  }
  return { text, captures, end: i, alternation };
}

/** The index just after the character class that opens at `start`. */
function classEnd(src: string, start: number): number {
  let i = start + 1;
  while (i < src.length && src[i] !== ']') i += src[i] === '\\' ? 2 : 1;
  return Math.min(i + 1, src.length);
}

const GROUP_OPENING = /^\((\?(?::|=|!|<=|<!|<[A-Za-z_$][\w$]*>))?/;

function parseGroup(src: string, start: number): Parsed {
  const prefix = GROUP_OPENING.exec(src.slice(start, start + 64))![0];
  const capturing = prefix === '(' || (prefix.startsWith('(?<') && !prefix.startsWith('(?<=') && !prefix.startsWith('(?<!'));
  const inner = parseSequence(src, start + prefix.length);
  if (src[inner.end] !== ')') {
    return { text: src.slice(start, inner.end), captures: inner.captures, end: inner.end, alternation: false };
  }
  const group = `${prefix}${inner.text})`;
  const captures = inner.captures + (capturing ? 1 : 0);
  const after = inner.end + 1;
  const next = src[after] ?? '';
  if (!/^[?*+{]/.test(next)) {
    // Kept where taking the brackets away could join the content with its neighbours into
    // something else: an escape followed by a letter or digit, or digits into a count.
    const dissolve =
      prefix === '(?:' &&
      !inner.alternation &&
      inner.text !== '' &&
      !/^[\d{}?*+]/.test(inner.text) &&
      !(/\\[^]?[0-9A-Za-z]*$/.test(inner.text) && /^[0-9A-Za-z{]/.test(next));
    return dissolve
      ? { text: inner.text, captures, end: after, alternation: false, wrapped: group }
      : { text: group, captures, end: after, alternation: false };
  }
  const q = QUANTIFIER.exec(src.slice(after, after + 32));
  if (!q) {
    // "?", "*", "+", or a "{" that is not a count.
    return { text: group, captures, end: after, alternation: false };
  }
  const end = after + q[0].length;
  const min = Number(q[1]);
  const max = q[2] === undefined ? min : q[3] === '' ? Infinity : Number(q[3]);
  const lazy = q[4]!;
  if (prefix !== '(?:' || captures > 0 || min === 0 || min > MAX_COPIES || max < min) {
    return { text: group + q[0], captures, end, alternation: false };
  }
  const rest = max === min ? '' : max === Infinity ? `${group}*${lazy}` : `${group}{0,${max - min}}${lazy}`;
  return { text: group.repeat(min) + rest, captures, end, alternation: false };
}
