// The home page against the devbridge (empty, overdue, calm, due today, completion from the hero),
// then served by a plain server without the bridge, where the page runs on its offline preview.
import { check, itemNamed, must, pagePolicy, screenshot, startBridge, startStatic, TIMEOUT, until, watchErrors } from './helpers.mjs'
import { address, audit, go, NARROW, openPage, seed, shows, SIZES, sizeName, WIDE } from './pagekit.mjs'

const CLOCK = '2026-03-10T09:00:00'
const FR_WEEKDAYS = ['Dimanche', 'Lundi', 'Mardi', 'Mercredi', 'Jeudi', 'Vendredi', 'Samedi']
const FR_MONTHS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre']
const weekdayFr = (d) => `${FR_WEEKDAYS[d.getDay()]} ${d.getDate() === 1 ? '1er' : d.getDate()} ${FR_MONTHS[d.getMonth()]}`

const text = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim()
const counters = (page) => page.locator('.counters li').evaluateAll((els) => els.map((e) => e.querySelector('.counter__value')?.textContent?.trim()))
const hero = (page) => page.locator('section.hero')
const status = (page) => page.locator('.home__status')

async function fresh(onboarded = true) {
  const bridge = await startBridge({ clock: CLOCK })
  if (onboarded) await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' }) // the modal sharing prompt is checked in welcome.mjs
  return bridge
}

async function empty(context) {
  const bridge = await fresh()
  const page = await context.newPage()
  const errors = watchErrors(page)
  // Records whether both faces were ready when the first heading reached the page.
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (!document.querySelector('h1')) return
      observer.disconnect()
      window.__fontsAtFirstHeading = [document.fonts.check('600 16px "Cormorant Garamond"'), document.fonts.check('400 16px Inter')]
    }).observe(document, { childList: true, subtree: true })
  })
  await page.setViewportSize(WIDE)
  await page.emulateMedia({ reducedMotion: 'reduce' })
  const sent = await page.goto(address(bridge, '/'))
  check('home: the page comes with the window’s content policy', !!sent?.headers()['content-security-policy'])
  const h1 = page.getByRole('heading', { level: 1 })
  await h1.waitFor({ timeout: TIMEOUT })
  check('home: the greeting ends with a full stop, no name when none is set', /^(Bonne nuit|Bonjour|Bon après-midi|Bonsoir)\.$/.test(await text(h1)), await text(h1))
  check('home: the small line is the core’s day', (await page.locator('.home__head .eyebrow').textContent()) === 'Mardi 10 mars')
  const fonts = await page.evaluate(() => window.__fontsAtFirstHeading)
  check('home: both faces are loaded before the first heading is drawn', JSON.stringify(fonts) === '[true,true]', JSON.stringify(fonts))
  check('empty home: the first status sentence', (await text(status(page))) === 'Ajoutez votre première date : Remdex s’occupe du reste.')
  check(
    'empty home: the ready vault, its two lines and the add button',
    (await hero(page).locator('.hero__eyebrow').textContent()).trim() === 'Votre coffre est prêt' &&
      (await text(hero(page).getByRole('heading', { level: 2 }))) === 'Confiez-lui votre première date.' &&
      (await hero(page).getByRole('link', { name: 'Ajouter une échéance' }).getAttribute('href')) === '/ajouter',
    await text(hero(page)),
  )
  check('empty home: counters 0, 0, 0', JSON.stringify(await counters(page)) === '["0","0","0"]', JSON.stringify(await counters(page)))
  check('empty home: no "Ensuite"', (await page.getByRole('heading', { name: 'Ensuite' }).count()) === 0)
  const kinds = page.locator('.kinds a')
  check(
    'empty home: the one-tap kinds lead to the add page with their kind',
    (await kinds.count()) >= 6 && (await kinds.first().getAttribute('href')) === '/ajouter?kind=rendez-vous',
    `${await kinds.count()} ${await kinds.first().getAttribute('href')}`,
  )
  for (const size of SIZES) {
    await page.setViewportSize(size)
    await page.waitForTimeout(150)
    await screenshot(page, `home-empty-${sizeName(size)}`)
  }
  const lang = await until(async () => (await must(bridge, 'get_snapshot')).settings.lang ?? null)
  check('home: the language setting was written', lang === 'fr', `lang=${lang}`)
  check('home: no page error', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function full(context) {
  const bridge = await fresh()
  await must(bridge, 'set_setting', { key: 'user_name', value: 'Claire' })
  await seed(bridge, [
    // The agenda entry comes first in the active list; next is the first deadline.
    { kind: 'vacances', title: 'Vacances à la mer', category: 'agenda', dueDate: '2026-02-28', endDate: '2026-03-12' },
    { kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: '2026-03-02', hint: 'Prenez rendez-vous dans une station de contrôle technique.' },
    { kind: 'impots', title: 'Déclaration d’impôts', category: 'finances', dueDate: '2026-03-07' },
    { kind: 'abonnement', title: 'Netflix', category: 'abonnements', dueDate: '2026-03-12', recurrenceMonths: 1, amount: 13.99 },
    { kind: 'passeport', title: 'Passeport', category: 'papiers', dueDate: '2026-03-28' },
    { kind: 'chaudiere-gaz', title: 'Entretien chaudière', category: 'maison', dueDate: '2026-05-20' },
    { kind: 'anniversaire', title: 'Anniversaire de Léa', category: 'proches', dueDate: '2026-06-02' },
    { kind: 'garantie', title: 'Garantie lave-linge', category: 'garanties', dueDate: '2026-09-15' },
    { kind: 'eid', title: 'Carte d’identité', category: 'papiers', dueDate: '2027-01-15' },
  ])
  const page = await openPage(context, bridge, '/', { size: WIDE })
  check('full home: the greeting carries the first name', /, Claire\.$/.test(await text(page.getByRole('heading', { level: 1 }))))
  check('full home: the overdue sentence', (await text(status(page))) === '2 échéances sont dépassées : jetons-y un œil ensemble.', await text(status(page)))
  const h = hero(page)
  check(
    'full home: the hero is on the oldest deadline, 8 days late in red, with its date and hint',
    (await text(h)).includes('8 de retard Contrôle technique Lundi 2 mars 2026 Prenez rendez-vous') &&
      (await h.locator('.hero__number').evaluate((e) => getComputedStyle(e).color)) === 'rgb(229, 122, 126)',
    await text(h),
  )
  check('full home: the scene is in its alert mood', (await page.locator('.scene--alert').count()) === 1)
  check('full home: counters 2 overdue, 2 within 30 days, 9 watched', JSON.stringify(await counters(page)) === '["2","2","9"]', JSON.stringify(await counters(page)))
  const next = page.getByRole('list', { name: 'Ensuite' })
  const titles = await next.locator('.row__title').allInnerTexts()
  check(
    '"Ensuite": six items, the agenda entry first, never the hero’s deadline',
    JSON.stringify(titles) === JSON.stringify(['Vacances à la mer', 'Déclaration d’impôts', 'Netflix', 'Passeport', 'Entretien chaudière', 'Anniversaire de Léa']),
    JSON.stringify(titles),
  )
  check('"Ensuite": "Tout voir" leads to the list', (await page.getByRole('link', { name: 'Tout voir' }).getAttribute('href')) === '/echeances')
  await audit(page, 'full home (wide)')
  await screenshot(page, 'home-full-1440x900')
  await page.setViewportSize(NARROW)
  await page.waitForTimeout(150)
  await audit(page, 'full home (narrow)')
  await screenshot(page, 'home-full-800x1000')
  await page.setViewportSize(WIDE)

  // Counters lead to the list on its tab.
  await page.locator('.counters').getByRole('link', { name: /^En retard/ }).click()
  await page.waitForURL((u) => u.pathname === '/echeances')
  check('full home: "En retard" leads to the overdue tab', new URL(page.url()).search === '?f=retard' && (await page.getByRole('tab', { name: 'En retard' }).getAttribute('aria-selected')) === 'true')
  await page.goBack()
  await page.locator('.counters').getByRole('link', { name: /^Ce mois-ci/ }).click()
  await page.waitForURL((u) => u.pathname === '/echeances')
  check('full home: "Ce mois-ci" leads to its tab', (await page.getByRole('tab', { name: 'Ce mois-ci' }).getAttribute('aria-selected')) === 'true')
  await page.goBack()

  // "C’est fait" on the hero completes it in the core and moves the hero on.
  await h.getByRole('button', { name: 'C’est fait' }).click()
  const done = await until(async () => (await itemNamed(bridge, 'Contrôle technique'))?.status === 'done')
  check('full home: "C’est fait" completes the hero’s deadline in the core', done)
  check('full home: the hero moves to the next deadline', await shows(h.getByRole('heading', { name: 'Déclaration d’impôts' })))
  check('full home: the success toast says where it went', await shows(page.getByRole('status').getByText('« Contrôle technique » est rangé dans l’historique.')))
  await h.getByRole('button', { name: 'Voir le détail' }).click()
  check('full home: "Voir le détail" opens the sheet on it', await shows(page.getByRole('dialog', { name: 'Déclaration d’impôts' })))
  check('full home: no page error', page.errors.length === 0, page.errors.join(' | '))
  await page.close()
}

async function calmAndToday(context) {
  const bridge = await fresh()
  const [item] = await seed(bridge, [{ kind: 'passeport', title: 'Passeport', category: 'papiers', dueDate: '2026-04-19' }])
  const page = await openPage(context, bridge, '/', { size: WIDE })
  check('calm home: "Tout est en ordre. Profitez, Remdex veille."', (await text(status(page))) === 'Tout est en ordre. Profitez, Remdex veille.', await text(status(page)))
  check('calm home: counters 0, 0, 1', JSON.stringify(await counters(page)) === '["0","0","1"]', JSON.stringify(await counters(page)))
  check('calm home: the hero shows 40 "jours" and the calm scene', (await text(hero(page).locator('.hero__count'))) === '40 jours' && (await page.locator('.scene--calm').count()) === 1, await text(hero(page).locator('.hero__count')))
  check('calm home: no "Ensuite" with nothing after next', (await page.getByRole('heading', { name: 'Ensuite' }).count()) === 0)

  await must(bridge, 'save_deadline', { input: { ...item, dueDate: '2026-03-10' } })
  await page.reload()
  await hero(page).waitFor()
  check('due today: the 30-day sentence', (await text(status(page))) === 'Une échéance arrive dans les 30 prochains jours.', await text(status(page)))
  check(
    'due today: the ring is full and its centre reads 0 "jour"',
    (await text(hero(page).locator('.hero__count'))) === '0 jour' && (await hero(page).locator('.days-ring').getAttribute('data-fraction')) === '1.000',
  )
  await page.close()
}

async function withoutBridge(context, policy) {
  const origin = await startStatic(policy)
  const page = await context.newPage()
  await page.emulateMedia({ reducedMotion: 'reduce' })
  const errors = watchErrors(page)
  await page.goto(origin)
  const line = page.locator('.home__head .eyebrow')
  await line.waitFor({ timeout: TIMEOUT }).catch(() => {})
  const today = weekdayFr(new Date())
  check('preview: the home page shows the local date', (await line.innerText().catch(() => '')).toLowerCase() === today.toLowerCase(), today)
  check('preview: a fresh page starts empty', await page.getByText('Ajoutez votre première date : Remdex s’occupe du reste.').isVisible())
  const stored = await page.evaluate(() => window.localStorage.getItem('remdex-preview'))
  check('preview: the document is kept in browser storage', typeof stored === 'string' && stored.includes('"lang":"fr"'))

  // The first page may still be writing its document: it is left first, and the storage is
  // emptied as the demo page starts, before its first command.
  await page.goto('about:blank')
  await page.addInitScript(() => {
    if (window.location.search.includes('demo') && !window.sessionStorage.getItem('demo-cleared')) {
      window.localStorage.clear()
      window.sessionStorage.setItem('demo-cleared', '1')
    }
  })
  await page.goto(`${origin}echeances?demo`)
  const rows = page.getByRole('main').locator('.row__title')
  await rows.first().waitFor({ timeout: TIMEOUT }).catch(() => {})
  const titles = await rows.allTextContents()
  check('preview: the demo lists its sample deadlines', titles.length >= 11 && titles.includes('Contrôle technique'), `${titles.length} items`)

  // The demo's picture documents preview under the page policy.
  await page.getByRole('main').getByText('Contrôle technique', { exact: true }).click()
  const sheet = page.getByRole('dialog', { name: 'Contrôle technique' })
  await sheet.getByRole('button', { name: /^certificat\.svg/ }).click()
  const preview = page.getByRole('dialog', { name: 'certificat.svg' })
  const drawn = await until(() => preview.getByRole('img', { name: 'certificat.svg' }).evaluate((img) => img.naturalWidth > 0).catch(() => false))
  check('preview: a sample image document is previewed', drawn)
  await page.keyboard.press('Escape')

  await page.goto(`${origin}agenda`)
  check('preview: a later page answers on its own path', await until(() => page.getByRole('heading', { level: 1 }).first().isVisible().catch(() => false)))
  check('preview: no page error and nothing refused by the page policy', errors.length === 0, errors.join(' | '))
  await page.close()
}

/** Style recalculations and layouts the page does over `ms`, by Chromium's own counters. */
async function workOver(page, ms) {
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const read = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
  const a = await read()
  await page.waitForTimeout(ms)
  const b = await read()
  await cdp.detach()
  return { styles: b.RecalcStyleCount - a.RecalcStyleCount, layouts: b.LayoutCount - a.LayoutCount }
}

// Nobody touching the page: its decorative motion ends within seconds, stops at once while the
// window is hidden or out of focus, and the clock's hands tell the time.
async function atRest(context) {
  const bridge = await fresh()
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  await seed(bridge, [
    { kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: '2026-03-02' },
    { kind: 'passeport', title: 'Passeport', category: 'papiers', dueDate: '2026-03-28' },
  ])
  const page = await openPage(context, bridge, '/', { motion: true })
  await hero(page).waitFor()
  const hands = await page.locator('.scene__hand').evaluateAll((els) => els.map((e) => e.getAttribute('transform')))
  const now = new Date()
  const expected = [`rotate(${now.getMinutes() * 6} 60 60)`, `rotate(${(now.getHours() % 12) * 30 + now.getMinutes() / 2} 60 60)`]
  check('rest: the hands show the time (minutes, hours)', JSON.stringify(hands) === JSON.stringify(expected) || now.getSeconds() === 59, `${hands} vs ${expected}`)
  // Out of focus, then hidden: nothing moves from that moment, once the page's entrance is over
  // (its sections have risen and the count has reached its number; the stars still twinkle then).
  // A few recalculations, never one a frame.
  await page.waitForFunction(
    () => {
      const count = document.querySelector('.hero__number')?.textContent ?? ''
      const steady = window.__lastCount === count
      window.__lastCount = count
      return steady && document.getAnimations().every((a) => a.animationName !== 'rise' || a.playState === 'finished')
    },
    null,
    { polling: 250 },
  )
  await page.evaluate(() => window.dispatchEvent(new Event('blur')))
  const blurred = await workOver(page, 1000)
  check('rest: out of focus, the page restyles nothing', blurred.styles <= 5 && (await page.evaluate(() => document.documentElement.classList.contains('resting'))), JSON.stringify(blurred))
  await page.evaluate(() => {
    window.dispatchEvent(new Event('focus'))
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
    document.dispatchEvent(new Event('visibilitychange'))
  })
  const hidden = await workOver(page, 1000)
  check('rest: hidden, the page restyles nothing', hidden.styles <= 5, JSON.stringify(hidden))
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true })
    document.dispatchEvent(new Event('visibilitychange'))
  })
  // Shown again, the motion takes up where it stopped, then plays out ten times faster, and the
  // page is still.
  const moving = await workOver(page, 300)
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Animation.enable')
  await cdp.send('Animation.setPlaybackRate', { playbackRate: 10 })
  await page.waitForTimeout(1500)
  const still = await workOver(page, 1500)
  check('rest: the motion plays while the window is seen, then ends', moving.styles > 2 && still.styles <= 5 && still.layouts <= 1, `${JSON.stringify(moving)} then ${JSON.stringify(still)}`)
  await go(page, '/historique')
  await page.getByRole('heading', { level: 1, name: 'Historique' }).waitFor()
  await page.waitForTimeout(1500)
  const history = await workOver(page, 1500)
  check('rest: the history page and its side bar are still', history.styles <= 5, JSON.stringify(history))
  await cdp.detach()
  await page.close()
}

// A phone-sized window shows the next deadline and its two buttons on its first screen, above the
// bottom bar; at 800 px the drawing narrows before a long title takes four lines.
async function phone(context) {
  const bridge = await fresh()
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  await seed(bridge, [{ kind: 'ct', title: 'Contrôle technique de la Volvo familiale', category: 'vehicule', dueDate: '2026-03-02', hint: 'Prenez rendez-vous dans une station de contrôle technique.' }])
  const page = await openPage(context, bridge, '/', { size: { width: 390, height: 844 } })
  await hero(page).waitFor()
  const bar = await page.locator('nav.bottom').boundingBox()
  const lowest = Math.max(...(await Promise.all(['C’est fait', 'Voir le détail'].map(async (name) => {
    const box = await hero(page).getByRole('button', { name }).boundingBox()
    return box ? box.y + box.height : Infinity
  }))))
  check('390 px: the next deadline’s two buttons are on the first screen, above the bottom bar', !!bar && lowest <= bar.y, `buttons end at ${lowest}, bar at ${bar?.y}`)
  check('390 px: the drawing makes way', !(await page.locator('.scene').isVisible()))
  await screenshot(page, 'home-phone-390x844')
  const titleLines = async () =>
    hero(page).locator('.hero__title').evaluate((e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight)))
  for (const width of [800, 1024, 1440]) {
    await page.setViewportSize({ width, height: 1000 })
    await page.waitForTimeout(150)
    const lines = await titleLines()
    check(`${width} px: a long title keeps to three lines at most beside the drawing`, lines <= 3, `${lines} lines`)
  }
  await page.close()
}

export async function run(context) {
  await empty(context)
  await full(context)
  await calmAndToday(context)
  await atRest(context)
  await phone(context)
  // Without a bridge the built files are served under the policy the devbridge sent: the window's own.
  const policy = await pagePolicy(await startBridge({ clock: CLOCK }))
  if (check('the devbridge sends a content policy to serve the preview with', !!policy)) await withoutBridge(context, policy)
}
