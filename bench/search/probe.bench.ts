import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll } from '../../tests/e2e/harness';
afterAll(quitAll);
it('probe', async () => {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
  const { execFileSync } = await import('node:child_process');
  execFileSync('mkdir', ['-p', join(home, 'Documents')]); execFileSync('cp', ['-r', process.env.CORPUS!, join(home, 'Documents', 'corpus')]);
  const root = join(home, 'Documents', 'corpus');
  const app = await launchApp({ home });
  await app.waitFor(`return !!window.__quillora`, 'bridge');
  const paths = execFileSync('find', [root, '-name', '*.md']).toString().trim().split('\n').sort();
  for (let i = 0; i < 5; i++) {
    const r = await app.execAsync(`const [paths, done] = arguments; const t0 = performance.now();
      window.__quillora.invoke('search_files', { paths, needle: 'marker${i}word' }).then((r) => done({ ms: performance.now() - t0, hits: r.hits.length }), (e) => done(String(e)));`, paths);
    console.log(JSON.stringify(r));
  }
});
