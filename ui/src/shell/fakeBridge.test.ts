// @vitest-environment node
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { createFakeBridge, GRANTED_TO_EVERY_WINDOW, GRANTED_TO_MAIN, pluginCommandGranted } from './fakeBridge';

/** The grants of one table function of the shell's access table, as plugin → command names. */
function grantsIn(source: string, from: string, to: string): Record<string, string[]> {
  const body = source.slice(source.indexOf(from), source.indexOf(to));
  expect(body.length).toBeGreaterThan(0);
  const out: Record<string, string[]> = {};
  for (const m of body.matchAll(/\{"(\w+)",\s*\{([^}]*)\}\}/g)) {
    out[m[1]] = [...m[2].matchAll(/"(\w+)"/g)].map((n) => n[1]);
  }
  return out;
}

describe('the fake bridge refuses what the shell refuses', () => {
  it('holds the same grants as the shell', () => {
    const source = readFileSync(join(import.meta.dirname, '..', '..', '..', 'src', 'config', 'access.cpp'), 'utf8');
    expect(grantsIn(source, 'core_commands() {', 'main_commands() {')).toEqual(GRANTED_TO_EVERY_WINDOW);
    expect(grantsIn(source, 'main_commands() {', 'void grant(')).toEqual(GRANTED_TO_MAIN);
    expect(source).toContain('grant(t, main_commands(), "main");');
    expect(source).toContain('grant(t, core_commands(), "visualizer");');
  });

  it.each<[string, string, boolean]>([
    ['main', 'plugin:process|restart', true],
    ['main', 'plugin:fs|read_file', true],
    ['main', 'plugin:event|listen', true],
    ['main', 'plugin:process|exit', false],
    ['main', 'plugin:window|destroy', false],
    ['main', 'plugin:fs|size', false],
    ['visualizer', 'plugin:event|listen', true],
    ['visualizer', 'plugin:dialog|open', false],
    ['splashscreen', 'plugin:event|listen', false],
  ])('%s calling %s: granted %s', async (window, name, granted) => {
    expect(pluginCommandGranted(window, name)).toBe(granted);
    const fake = createFakeBridge({ windowLabel: window, fallback: { result: 'answered' } });
    const outcome = fake.invoke(name, {});
    if (granted) {
      await expect(outcome).resolves.toBe('answered');
    } else {
      await expect(outcome).rejects.toBe(`Command ${name} not allowed by ACL`);
    }
  });
});
