// The session survives quitting: started as a user starts it (no automation, storage on
// disk), driven through the menu's accelerators and the dialog seam, observed through the
// native window title, which names the active document.
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { launchPlain } from './harness';

describe('restart', () => {
  it('brings back the same tabs with the same active tab after quitting', async () => {
    const files = { 'Documents/alpha.md': '# Alpha\n', 'Documents/beta.md': '# Beta\n', 'Documents/gamma.md': '# Gamma\n' };
    const first = await launchPlain({ files });
    const doc = (n: string) => join(first.home, 'Documents', `${n}.md`);
    first.setDialogAnswers([doc('alpha'), doc('beta'), doc('gamma')]);
    for (const name of ['alpha', 'beta', 'gamma']) {
      await first.keys('ctrl+o');
      await first.waitForTitle(name);
    }
    await first.keys('ctrl+w'); // gamma closes; its left neighbour beta becomes active
    await first.waitForTitle('beta');
    await first.quit();

    const second = await launchPlain({ home: first.home });
    await second.waitForTitle('beta');
    await second.keys('ctrl+w'); // only alpha is left: it was restored too
    await second.waitForTitle('alpha');
    await second.keys('ctrl+w');
    await second.waitForTitle('Quillora');
    expect(await second.title()).toBe('Quillora');
    await second.quit();
  });
});
