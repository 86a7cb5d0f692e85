import { afterAll, it } from 'vitest';
import { launchApp, quitAll } from './harness';
afterAll(quitAll);
it('debug', async () => {
  const app = await launchApp({});
  await app.waitFor(`return !!document.querySelector('.welcome')`, 'ws');
  await app.click('.toolbar button[aria-label="设置"]');
  await app.waitFor(`return !document.querySelector('.settings-backdrop').hidden`, 'open');
  const frames = `const done = arguments[arguments.length - 1]; const t0 = performance.now(); let n = 0;
    const step = () => { document.querySelector('.settings-panel').style.left = (300 + (n % 2) * 10) + 'px'; if (++n < 10) requestAnimationFrame(step); else done(performance.now() - t0); };
    requestAnimationFrame(step);`;
  for (let i = 0; i < 2; i++) {
    console.log('blur', await app.execAsync(frames));
    await app.exec(`document.querySelector('.settings-backdrop').style.backdropFilter = 'none'; document.querySelector('.settings-backdrop').style.webkitBackdropFilter = 'none';`);
    console.log('noblur', await app.execAsync(frames));
    await app.exec(`document.querySelector('.settings-backdrop').style.backdropFilter = ''; document.querySelector('.settings-backdrop').style.webkitBackdropFilter = '';`);
  }
  const t0 = Date.now();
  await app.drag('.settings-header h2', 200, 100);
  console.log('drag ms', Date.now() - t0);
});
