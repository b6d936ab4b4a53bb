// What the layer checks share: where the focus is, whether Tab stays in a layer, whether the page
// behind is inert, and whether a toast covers a layer's controls. No `run` here: the runner skips it.

/** The focused element in a few words: its tag and its name. */
export function focusIs(page) {
  return page.evaluate(() => {
    const a = document.activeElement
    if (!a || a === document.body) return 'the page body'
    const name = (a.getAttribute('aria-label') || a.textContent || a.getAttribute('placeholder') || '').replace(/\s+/g, ' ').trim()
    return `${a.tagName.toLowerCase()} "${name.slice(0, 50)}"`
  })
}

/** True when that element holds the focus. */
export function holdsFocus(locator) {
  return locator.first().evaluate((el) => el === document.activeElement).catch(() => false)
}

/** Presses Tab (or Shift+Tab) again and again; '' when the focus never left the layer, else where it went. */
export async function tabsStayIn(page, layer, { presses = 24, key = 'Tab' } = {}) {
  for (let i = 1; i <= presses; i++) {
    await page.keyboard.press(key)
    const inside = await layer.first().evaluate((el) => el.contains(document.activeElement)).catch(() => false)
    if (!inside) return `${key} number ${i} went to ${await focusIs(page)}`
  }
  return ''
}

/** True when the side bar, the page and the bottom bar all sit under an inert element. */
export function pageBehindInert(page) {
  return page.evaluate(() => {
    const parts = [...document.querySelectorAll('aside.side, main, nav.bottom')]
    return parts.length > 0 && parts.every((el) => el.closest('[inert]') !== null)
  })
}

/** True when the focused element shows the focus ring the keyboard asks for. */
export function focusShows(page) {
  return page.evaluate(() => {
    const a = document.activeElement
    if (!a || a === document.body || !a.matches(':focus-visible')) return false
    const s = getComputedStyle(a)
    const ring = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0
    return ring || (s.boxShadow !== 'none' && s.boxShadow !== '')
  })
}

/** The names of the layer's controls that a toast covers now, and how many toasts show. */
export function toastCover(layer) {
  return layer.first().evaluate((el) => {
    const toasts = [...document.querySelectorAll('.toast')].map((t) => t.getBoundingClientRect())
    const hits = []
    for (const c of el.querySelectorAll('button, a[href], input, textarea, select, [role="checkbox"], [role="switch"]')) {
      const r = c.getBoundingClientRect()
      if (!r.width || !r.height) continue
      for (const t of toasts) {
        if (r.left < t.right && t.left < r.right && r.top < t.bottom && t.top < r.bottom) {
          hits.push((c.getAttribute('aria-label') || c.textContent || '').replace(/\s+/g, ' ').trim())
        }
      }
    }
    return { toasts: toasts.length, hits }
  })
}

/** Resolves once every animation in the layer has ended (its slide or fade in). */
export function settled(locator) {
  return locator
    .first()
    .evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)))
    .catch(() => {})
}
