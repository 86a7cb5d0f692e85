import { existsSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { APP_VERSION } from './version';

describe('APP_VERSION', () => {
  it('is the version CMake configured', () => {
    expect(APP_VERSION).toMatch(/^\d+\.\d+\.\d+$/);
    const cache = 'build/CMakeCache.txt';
    if (existsSync(cache)) {
      expect(APP_VERSION).toBe(/^CMAKE_PROJECT_VERSION:STATIC=(.*)$/m.exec(readFileSync(cache, 'utf8'))?.[1]);
    }
  });
});
