// The home page served by the devbridge (the native core behind loopback HTTP), then by a plain server
// without the bridge, where the page runs on its offline preview.
import { check, invoke, must, pagePolicy, screenshot, startBridge, startStatic, TIMEOUT, until, watchErrors } from './helpers.mjs'

const FR_MONTHS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre']
const longFr = (y, m, d) => `${d === 1 ? '1er' : d} ${FR_MONTHS[m - 1]} ${y}`

async function withBridge(context, bridge) {
  const title = 'Contrôle technique'
  const saved = await invoke(bridge, 'save_deadline', {
    input: { kind: 'ct', title, category: 'vehicule', dueDate: '2026-03-24', reminders: [14, 3, 0] },
  })
  // A failing save is a failure of the core, never a reason to check something easier.
  check('bridge: the core saves the seeded deadline', saved && 'ok' in saved, saved?.error ?? 'no answer')

  const page = await context.newPage()
  const errors = watchErrors(page)
  // Records whether both faces were ready when the first heading reached the page.
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (!document.querySelector('h1')) return
      observer.disconnect()
      window.__fontsAtFirstHeading = [
        document.fonts.check('600 16px "Cormorant Garamond"'),
        document.fonts.check('400 16px Inter'),
      ]
    }).observe(document, { childList: true, subtree: true })
  })
  const sent = await page.goto(bridge.url)
  check('bridge: the page comes with the window’s content policy', !!sent?.headers()['content-security-policy'])
  const heading = page.getByRole('heading', { level: 1, name: '10 mars 2026' })
  await heading.waitFor({ timeout: TIMEOUT }).catch(() => {})
  check('bridge: the home page shows the core’s date in French', await heading.isVisible())
  const fonts = await page.evaluate(() => window.__fontsAtFirstHeading)
  check('bridge: both faces are loaded before the first heading is drawn', JSON.stringify(fonts) === '[true,true]', JSON.stringify(fonts))

  const list = page.getByRole('list', { name: 'Mes échéances' })
  const items = await list.getByRole('listitem').allTextContents().catch(() => [])
  check('bridge: the saved deadline is listed', items.length === 1 && items[0].includes(title), JSON.stringify(items))
  for (const [width, height] of [[1440, 900], [800, 1000]]) {
    await page.setViewportSize({ width, height })
    await screenshot(page, `home-${width}x${height}`)
  }

  // The start sequence records the page's language in the core's settings.
  const lang = await until(async () => (await must(bridge, 'get_snapshot')).settings.lang ?? null)
  check('bridge: the language setting was written', lang === 'fr', `lang=${lang}`)
  check('bridge: no page error', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function withoutBridge(context, policy) {
  const origin = await startStatic(policy)
  const page = await context.newPage()
  const errors = watchErrors(page)

  await page.goto(origin)
  const now = new Date()
  const today = longFr(now.getFullYear(), now.getMonth() + 1, now.getDate())
  const heading = page.getByRole('heading', { level: 1, name: today })
  await heading.waitFor({ timeout: TIMEOUT }).catch(() => {})
  check('preview: the home page shows the local date', await heading.isVisible(), today)
  check(
    'preview: a fresh page starts empty',
    await page.getByText('Ajoutez votre première date : Remdex s’occupe du reste.').isVisible(),
  )
  const stored = await page.evaluate(() => window.localStorage.getItem('remdex-preview'))
  check('preview: the document is kept in browser storage', typeof stored === 'string' && stored.includes('"lang":"fr"'))

  await page.evaluate(() => window.localStorage.clear())
  await page.goto(`${origin}?demo`)
  const list = page.getByRole('list', { name: 'Mes échéances' })
  await list.getByRole('listitem').first().waitFor({ timeout: TIMEOUT }).catch(() => {})
  const titles = await list.getByRole('listitem').allTextContents()
  check('preview: the demo lists its sample deadlines', titles.length >= 11 && titles.some((x) => x.includes('Contrôle technique')), `${titles.length} items`)

  // The demo's text and picture documents preview under the page policy.
  await page.getByText('Contrôle technique', { exact: true }).click()
  const sheet = page.getByRole('dialog', { name: 'Contrôle technique' })
  await sheet.getByRole('button', { name: /^certificat\.svg/ }).click()
  const preview = page.getByRole('dialog', { name: 'certificat.svg' })
  const drawn = await until(() => preview.getByRole('img', { name: 'certificat.svg' }).evaluate((img) => img.naturalWidth > 0).catch(() => false))
  check('preview: a sample image document is previewed', drawn)
  await page.keyboard.press('Escape')

  await page.goto(`${origin}agenda`)
  check('preview: a later page answers on its own path', await page.getByRole('heading', { level: 1, name: 'Votre agenda' }).isVisible())
  check('preview: no page error and nothing refused by the page policy', errors.length === 0, errors.join(' | '))
  await page.close()
}

export async function run(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await withBridge(context, bridge)
  // Without a bridge the built files are served under the policy the devbridge sent: the window's own.
  const policy = await pagePolicy(bridge)
  if (check('the devbridge sends a content policy to serve the preview with', !!policy)) await withoutBridge(context, policy)
}
