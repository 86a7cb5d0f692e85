// Generated Markdown documents of a given size that use every construct the renderer knows:
// headings, prose with emphasis, links and plain-text links, footnotes, CJK text, lists, task
// items, callouts, tables and code blocks (labelled and unlabelled). Deterministic, so runs
// of different sizes are comparable.

const CODE_SAMPLES = [
  ['sql', 'SELECT id, name FROM users WHERE created_at > NOW() - INTERVAL 1 DAY ORDER BY name;'],
  ['ts', 'export function add(a: number, b: number): number {\n  return a + b;\n}'],
  ['', 'def fib(n):\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\n\nprint([fib(i) for i in range(10)])'],
  ['', '#include <stdio.h>\nint main(void) {\n  printf("hello %d\\n", 42);\n  return 0;\n}'],
  ['json', '{ "name": "quillora", "version": "0.1.0", "private": true }'],
] as const;

function section(i: number): string {
  const code = CODE_SAMPLES[i % CODE_SAMPLES.length];
  return `## Section ${i}

This is paragraph ${i} with *emphasis*, **strong text**, \`inline code\` and a [link](https://example.com/${i}).
It mentions www.example.org and mail@example.com, "quotes" -- dashes... and (c) signs.[^n${i}]
中文段落${i}包含English单词和数字${i}，以及更多的中文内容。

- item one of ${i}
- [ ] open task ${i}
- [x] done task ${i}

> [!NOTE]
> Callout number ${i} with a note.

| a | b | c |
|:--|:-:|--:|
| ${i} | two | three |

\`\`\`${code[0]}
${code[1]}
\`\`\`

[^n${i}]: Footnote ${i} text.

`;
}

/** A document of at least `bytes` UTF-16 code units. */
export function generateDocument(bytes: number): string {
  const parts: string[] = ['# Generated document\n\n'];
  let size = parts[0].length;
  for (let i = 0; size < bytes; i++) {
    const s = section(i);
    parts.push(s);
    size += s.length;
  }
  return parts.join('');
}

/** Only footnotes: many short references and definitions (the shape that exposes copying). */
export function generateFootnotes(bytes: number): string {
  const refs: string[] = [];
  const defs: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const r = `Sentence ${i} cites a source.[^f${i}] `;
    const d = `[^f${i}]: Source ${i}.\n`;
    refs.push(i % 10 === 9 ? r + '\n\n' : r);
    defs.push(d);
    size += r.length + d.length;
  }
  return refs.join('') + '\n\n' + defs.join('');
}

/** Plain prose with emphasis and punctuation but nothing a linkifier could take. */
export function generateProse(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const p =
      `Paragraph ${i} tells a plain story, with *some emphasis*, a **strong word** and a short clause. ` +
      `It goes on for a while: commas, semicolons; and an end. 这是第${i}段中文，夹杂English单词。\n\n`;
    parts.push(p);
    size += p.length;
  }
  return parts.join('');
}
