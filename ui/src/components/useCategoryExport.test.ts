import { describe, expect, it } from 'vitest';
import { isExportShortcut } from './useCategoryExport';

describe('export shortcut', () => {
  it.each([
    [{ ctrlKey: true, shiftKey: true, code: 'KeyE' }, true],
    // The physical key of E on a US layout, whatever letter the layout puts there.
    [{ ctrlKey: true, shiftKey: true, code: 'KeyE', key: 'É' }, true],
    [{ ctrlKey: true, shiftKey: true, code: 'KeyR', key: 'E' }, false],
    [{ ctrlKey: true, shiftKey: false, code: 'KeyE' }, false],
    [{ ctrlKey: false, shiftKey: true, code: 'KeyE' }, false],
  ])('%j -> %s', (event, expected) => {
    expect(isExportShortcut(event)).toBe(expected);
  });
});
