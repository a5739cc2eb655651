import { describe, expect, it } from 'vitest';
import { userManual } from './manual';

// Steps and tips per section, in order.
const shape: [string, number, number][] = [
  ['setup', 6, 1], ['login', 3, 0], ['products', 11, 2], ['masters', 6, 0], ['billing', 14, 6],
  ['sales-return', 7, 2], ['khata', 6, 2], ['ledger', 5, 0], ['grn', 7, 2], ['po', 4, 0],
  ['purchase-return', 6, 0], ['opening-stock', 4, 0], ['adjustment', 4, 0], ['expiry', 7, 0],
  ['vouchers', 5, 0], ['pdc', 4, 0], ['reports', 7, 0], ['estimates-dc', 3, 0], ['printing', 4, 0],
  ['integrations', 4, 0], ['backup', 3, 0], ['shortcuts', 10, 0],
];

describe('user manual data', () => {
  it('has the 22 sections in order with their steps and tips', () => {
    expect(userManual.title).toBe('Tamro — User Manual (उपयोग पुस्तिका)');
    expect(userManual.sections.map((s) => [s.id, s.steps.length, s.tips?.length ?? 0])).toEqual(shape);
    for (const s of userManual.sections) {
      expect(s.title.trim()).not.toBe('');
      expect(s.where.trim()).not.toBe('');
      expect(s.icon).not.toBe('');
    }
  });
});

// Every page source except the manual's own files and the tests: what the
// screens can show.
const screenSources = Object.values(
  import.meta.glob<string>(['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!./**'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }),
).join('\n');

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * A quoted label as the sources write it: whole (not inside a longer word),
 * with "…" standing for a figure the screen fills in ("Import … rows" is
 * `Import ${n} rows`).
 */
function labelPattern(label: string): RegExp {
  const body = label.split('…').map((part) => escape(part.trim())).join('\\s*(?:\\$\\{[^}]*\\}|[^"\'`<>\\n]{1,40})\\s*');
  return new RegExp(`(?<![\\w-])${body}(?![\\w-])`);
}

/** Every "quoted" text of the manual's places, steps and tips, with the section it is in. */
function quotedLabels(): [string, string][] {
  const found: [string, string][] = [];
  for (const s of userManual.sections)
    for (const text of [s.where, s.intro ?? '', ...s.steps, ...(s.tips ?? [])])
      for (const m of text.matchAll(/"([^"]+)"/g)) found.push([s.id, m[1]]);
  return found;
}

// The shell's menu, which every place the manual sends the reader to starts from.
const MENUS = ['Dashboard', 'Sales', 'Purchase', 'Masters', 'Inventory', 'Reports', 'Settings'];

describe('the manual names what is on screen', () => {
  it('every label it quotes is a text of the page', () => {
    const labels = quotedLabels();
    expect(labels.length).toBeGreaterThan(100);
    const missing = labels.filter(([, label]) => !labelPattern(label).test(screenSources)).map(([id, l]) => `${id}: "${l}"`);
    expect(missing).toEqual([]);
  });

  it('reads a label whole, with "…" for a figure', () => {
    expect(labelPattern('Import … rows').test('{`Import ${preview.total_rows} rows`}')).toBe(true);
    expect(labelPattern('Save').test('"Saved"')).toBe(false);
    expect(labelPattern('Auto-PO').test('🤖 Auto PO')).toBe(false);
  });

  it('every place starts from a menu the shell has', () => {
    const shell = screenSources;
    for (const m of MENUS) expect(shell).toMatch(new RegExp(`label: "${escape(m)}"`));
    const bad: string[] = [];
    for (const s of userManual.sections) {
      // The first step of each path: a word before "→" that no other "→" leads to.
      const places = [s.where, ...s.steps].flatMap((t) =>
        [...t.matchAll(/(?:^|[;(]\s*|[^→\s]\s)([A-Z][A-Za-z]+) (?:\(F\d+\) )?→/g)].map((m) => m[1]),
      );
      for (const p of places) if (!MENUS.includes(p)) bad.push(`${s.id}: ${p} →`);
    }
    expect(bad).toEqual([]);
  });

  it('names the report date presets and printer paper as their buttons and choices do', async () => {
    const { PRESETS } = await import('../screens/reports/frame/dateRange');
    const { PAPER_FORMATS } = await import('../screens/settings/printerForm');
    const text = (id: string) => JSON.stringify(userManual.sections.find((s) => s.id === id));
    for (const p of PRESETS) expect(text('reports')).toContain(p);
    for (const f of PAPER_FORMATS.filter((f) => f.value !== 'A4')) expect(text('printing')).toContain(`\\"${f.label}\\"`);
  });
});
