// Keyboard focus as a user sees it: Tab through a page and read how each focused control is drawn.
export const ACCENT = 'rgb(124, 58, 237)';

// Presses Tab `presses` times; answers, for each control that took focus, its description and
// how its focus shows: { what, ring: outline colour or null, border: border colour, field }.
export async function tabThrough(page, presses) {
  const seen = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab');
    const focus = await page.evaluate(async () => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      // As it stands once its focus transitions have run.
      await Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {})));
      const cs = getComputedStyle(el);
      const what = `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}${el.title ? `[${el.title}]` : ''}`;
      const ring = cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) >= 1 ? cs.outlineColor : null;
      const field = el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && !['range', 'checkbox', 'radio', 'button'].includes(el.type));
      return { what, ring, border: cs.borderTopColor, field };
    });
    if (focus) seen.push(focus);
  }
  return seen;
}

// The controls whose focus does not show in the accent: as a ring, or a field's border.
export function withoutAccentFocus(seen) {
  return seen.filter((f) => f.ring !== ACCENT && !(f.field && f.border === ACCENT)).map((f) => `${f.what}: ${f.ring ?? 'no ring'}`);
}
