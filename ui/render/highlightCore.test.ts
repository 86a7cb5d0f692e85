// Colouring a block that was coloured before gives what colouring it afresh gives, under the
// new request's id: recent results are reused, and must never leak from one language (or from
// detection) to another.
import hljs from 'highlight.js';
import { expect, test } from 'vitest';
import { highlightOne } from './highlightCore';

const SQL = 'SELECT id FROM users WHERE name = "x";';
// Colouring without reuse; the names used below are the registered names themselves.
const fresh = (text: string, language: string | null) => {
  if (language === null) {
    const r = hljs.highlightAuto(text);
    return { html: r.value, language: r.language ?? 'plaintext' };
  }
  if (!hljs.getLanguage(language)) return null;
  return { html: hljs.highlight(text, { language, ignoreIllegals: true }).value, language };
};

test('a block coloured again, in any order of languages and detection, is coloured as afresh under its own id', () => {
  const requests: [string, string | null][] = [
    [SQL, null],
    [SQL, 'sql'],
    [SQL, null],
    [SQL, 'json'],
    [SQL, 'sql'],
    [SQL, 'no-such-language'],
    [SQL, 'no-such-language'],
    ['{ "a": 1 }', 'json'],
    ['{ "a": 1 }', null],
  ];
  requests.forEach(([text, language], id) => {
    const got = highlightOne(hljs, { id, text, language });
    const want = fresh(text, language);
    expect(got).toEqual(want && { id, ...want });
  });
});
