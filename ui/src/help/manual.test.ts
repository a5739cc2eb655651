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
