// What the add-form suites share (no suite of its own): opening the page, toasts, pickers, a drawn document.
import { TIMEOUT, until } from './helpers.mjs'

export const CLOCK = '2026-03-10T10:00:00'

/** Opens a page of the interface at `path` on this bridge, reduced motion, once the snapshot is in. */
export async function openAt(context, bridge, path, { width = 1440, height = 900 } = {}) {
  const page = await context.newPage()
  await page.setViewportSize({ width, height })
  await page.emulateMedia({ reducedMotion: 'reduce' })
  await recordToasts(page)
  const sep = path.includes('?') ? '&' : '?'
  await page.goto(`${bridge.base}${path}${sep}token=${bridge.token}`)
  await page.locator('main').waitFor({ timeout: TIMEOUT })
  return page
}

/** Every toast the page shows, kept by the page itself: a busy page may outlive a toast's few seconds. */
export function recordToasts(page) {
  return page.addInitScript(() => {
    window.__toasts = []
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (!(n instanceof Element) || !n.classList.contains('toast')) continue
          window.__toasts.push({
            title: n.querySelector('.toast__title')?.textContent ?? '',
            body: n.querySelector('.toast__body')?.textContent ?? null,
          })
        }
      }
    }).observe(document, { childList: true, subtree: true })
  })
}

export async function toastShown(page, title, body, timeout = 5000) {
  return until(
    () =>
      page.evaluate(
        ([t, b]) => window.__toasts.some((x) => x.title === t && (b === undefined || x.body === b)),
        [title, body],
      ),
    timeout,
  )
}

export const toasts = (page) => page.evaluate(() => window.__toasts)

/** Sets a date field (a group named `label`) to YYYY-MM-DD, month and year before the day. */
export async function setDate(scope, label, date) {
  const [y, m, d] = date.split('-').map(Number)
  const group = scope.getByRole('group', { name: label, exact: true })
  await group.getByRole('combobox', { name: 'Année' }).selectOption(String(y))
  await group.getByRole('combobox', { name: 'Mois' }).selectOption(String(m))
  await group.getByRole('combobox', { name: 'Jour' }).selectOption(String(d))
}

/** The value a date field shows, as YYYY-MM-DD. */
export async function dateValue(scope, label) {
  const group = scope.getByRole('group', { name: label, exact: true })
  const get = (name) => group.getByRole('combobox', { name }).inputValue()
  const [y, m, d] = [await get('Année'), await get('Mois'), await get('Jour')]
  return `${y}-${m.padStart(2, '0')}-${d.padStart(2, '0')}`
}

/**
 * Draws a Belgian identity card in the page and returns it as PNG or raw RGBA. `lines` are the text
 * lines, large and dark on a pale card, as a phone photo of a card held flat would show them.
 */
export async function drawDocument(page, lines, { width = 1600, height = 1000, rgba = false, rotate = 0 } = {}) {
  return page.evaluate(
    async ({ lines, width, height, rgba, rotate }) => {
      const c = document.createElement('canvas')
      c.width = width
      c.height = height
      const g = c.getContext('2d')
      g.fillStyle = '#5b5b5b'
      g.fillRect(0, 0, width, height)
      g.save()
      g.translate(width / 2, height / 2)
      g.rotate((rotate * Math.PI) / 180)
      const cw = rotate % 180 === 0 ? width * 0.9 : height * 0.9
      const ch = rotate % 180 === 0 ? height * 0.86 : width * 0.6
      g.fillStyle = '#f7f5ee'
      g.fillRect(-cw / 2, -ch / 2, cw, ch)
      g.fillStyle = '#111'
      const size = Math.round(ch / (lines.length * 1.7))
      g.textBaseline = 'top'
      lines.forEach((line, i) => {
        const mono = /^[A-Z0-9<]{20,}$/.test(line)
        g.font = `${mono ? '' : '600 '}${size}px ${mono ? 'monospace' : 'sans-serif'}`
        g.fillText(line, -cw / 2 + size, -ch / 2 + size * 0.8 + i * size * 1.6, cw - 2 * size)
      })
      g.restore()
      const bytes = rgba
        ? new Uint8Array(g.getImageData(0, 0, width, height).data.buffer)
        : new Uint8Array(await (await new Promise((r) => c.toBlob(r, 'image/png'))).arrayBuffer())
      let bin = ''
      for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
      return btoa(bin)
    },
    { lines, width, height, rgba, rotate },
  ).then((b64) => Buffer.from(b64, 'base64'))
}
