// The agenda page against the devbridge: holidays, projections, weekly series and their creation
// day, bands over two rows, lanes and "+n", theme chips and "Sans thème", search with its jump,
// view and filter after a reload, the day panel’s add button, dates that cannot be read, entries
// opened from the grid, the grid as one Tab stop, holidays in the planning, marks on a phone,
// audits and screenshots in the three languages.
import { check, invoke, must, screenshot, snapshot, startBridge, TIMEOUT, until } from './helpers.mjs'
import { audit, openPage, NARROW, seed, shows, WIDE } from './pagekit.mjs'

const CLOCK = '2026-03-10T09:00:00'
const THEMES = [
  { id: 'garde-x1', name: 'Garde alternée', color: '#7fc8a9', icon: 'Users' },
  { id: 'vacances-x2', name: 'Vacances', color: '#8aa9e6', icon: 'TreePalm' },
]

const cell = (page, date) => page.locator(`[data-day="${date}"]`)
const PHONE = { width: 390, height: 844 }
/** A click on a cell away from its entries: its lower right corner. */
async function clickDay(page, date) {
  const c = cell(page, date)
  const box = await c.boundingBox()
  await c.click({ position: { x: box.width - 6, y: box.height - 6 } })
}
const focusedDay = (page) => page.evaluate(() => (document.activeElement?.matches('[role="gridcell"]') ? document.activeElement.getAttribute('data-day') : `not a day: ${document.activeElement?.outerHTML.slice(0, 80)}`))
const inView = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect()
    return r.top < innerHeight - 120 && r.bottom > 120
  })
const title = (page) => page.locator('.agenda__title-btn').textContent().then((s) => s.trim())

async function seeded() {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' }) // no sharing prompt over the grid
  await must(bridge, 'set_setting', { key: 'themes', value: JSON.stringify(THEMES) })
  const agenda = (title, dueDate, extra = {}) => ({ kind: 'rdv', title, category: 'agenda', dueDate, ...extra })
  await seed(bridge, [
    { kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: '2026-03-10', recurrenceMonths: 12 },
    agenda('Vacances au chalet', '2026-03-12', { endDate: '2026-03-18', theme: 'vacances-x2' }),
    agenda('Léo chez moi', '2026-03-13', { endDate: '2026-03-19', repeatWeeks: 2, theme: 'garde-x1', kind: 'garde', dueTime: '17:00' }),
    agenda('Stage A', '2026-03-24', { endDate: '2026-03-26' }),
    agenda('Stage B', '2026-03-24', { endDate: '2026-03-27' }),
    agenda('Stage C', '2026-03-25', { endDate: '2026-03-26' }),
    agenda('Stage D', '2026-03-25', { endDate: '2026-03-28' }),
    agenda('Dentiste', '2026-03-25', { dueTime: '09:30' }),
    agenda('Piscine', '2026-03-25', { dueTime: '14:00' }),
    agenda('Réunion de parents', '2026-03-25', { dueTime: '18:00' }),
    agenda('École du soir', '2026-04-22', { dueTime: '19:00' }),
    { kind: 'assurance-auto', title: 'Assurance auto', category: 'vehicule', dueDate: '2026-03-20', amount: 480, notes: 'Police AX-778' },
  ])
  const [done] = await seed(bridge, [{ kind: 'impots', title: 'Acompte impôts', category: 'finances', dueDate: '2026-03-03' }])
  await must(bridge, 'complete_deadline', { id: done.id })
  return bridge
}

/** Waits for the grid of a month to be the one shown (the old one may still be leaving). */
const gridOf = (page, firstCell) => page.locator(`.grid [data-day="${firstCell}"]`).first().waitFor({ timeout: TIMEOUT })

async function pickMonth(page, year, shortName) {
  await page.getByRole('button', { name: 'Choisir un mois' }).click()
  const dialog = page.getByRole('dialog', { name: 'Choisir un mois' })
  const shown = Number(await dialog.locator('.month-picker__y').textContent())
  for (let y = shown; y < year; y++) await dialog.getByRole('button', { name: 'Année suivante' }).click()
  for (let y = shown; y > year; y--) await dialog.getByRole('button', { name: 'Année précédente' }).click()
  await dialog.getByRole('button', { name: shortName, exact: true }).click()
}

async function monthView(context, bridge) {
  const page = await openPage(context, bridge, '/agenda')
  await page.locator('.grid').waitFor({ timeout: TIMEOUT })
  check('agenda: opens on the month view of today’s month', (await page.getByRole('tab', { name: 'Mois', selected: true }).count()) === 1 && (await title(page)) === 'Mars 2026')
  check('agenda: the small line is "Votre agenda"', (await page.locator('.agenda__head .eyebrow').textContent()) === 'Votre agenda')
  const sub = await page.locator('.agenda__sub').textContent()
  check('agenda: the subtitle counts this month’s occurrences (history left out)', /^\d+ événements ce mois-ci\.$/.test(sub ?? ''), sub)

  // A week-long holiday from Thursday to Wednesday: one band, its title at the start of each row.
  const labelAt = (d) => cell(page, d).locator('.band__label', { hasText: 'Vacances au chalet' })
  check(
    'agenda: a Thursday-to-Wednesday band carries its title on its first day and at the next row’s start only',
    (await labelAt('2026-03-12').count()) === 1 && (await labelAt('2026-03-16').count()) === 1 && (await labelAt('2026-03-13').count()) === 0 && (await labelAt('2026-03-17').count()) === 0,
  )
  // Icons are pictures drawn in the entry's own text colour.
  const ink = await labelAt('2026-03-12').evaluate(async (el) => {
    const url = /^url\("(.*)"\)$/.exec(getComputedStyle(el, '::before').backgroundImage)?.[1]
    if (!url?.startsWith('data:image/png')) return { url: url ?? 'none' }
    const img = new Image()
    img.src = url
    await img.decode()
    const c = document.createElement('canvas')
    c.width = img.width
    c.height = img.height
    const x = c.getContext('2d')
    x.drawImage(img, 0, 0)
    const px = x.getImageData(0, 0, c.width, c.height).data
    let best = 0
    for (let i = 3; i < px.length; i += 4) if (px[i] > px[best + 3]) best = i - 3
    return { drawn: [px[best], px[best + 1], px[best + 2]], alpha: px[best + 3], text: getComputedStyle(el).color.match(/\d+/g).slice(0, 3).map(Number) }
  })
  // The lines are thinner than a pixel: colours read back through partial coverage may round.
  check('agenda: a band’s icon is drawn in its text colour', ink.alpha > 0 && ink.drawn?.every((v, i) => Math.abs(v - ink.text[i]) <= 4), JSON.stringify(ink))
  const bandTip = await cell(page, '2026-03-14').locator('.band[title^="Vacances au chalet"]').getAttribute('title')
  check('agenda: a band’s tooltip is its title and range', bandTip === 'Vacances au chalet · 12 → 18 mars', bandTip)

  // Four overlapping bands and three one-day entries: three bands, three entries and "+1".
  const busy = cell(page, '2026-03-25')
  check(
    'agenda: four overlapping bands and three one-day entries show three bands, three entries and +1',
    (await busy.locator('.band').count()) === 3 && (await busy.locator('.pill').count()) === 3 && (await busy.locator('.cell__more').textContent()) === '+1',
  )
  // Free lanes leave room: every day's one-day entries start below the row's three lanes.
  const listTops = await page
    .locator('.grid__row')
    .nth(4)
    .locator('.cell')
    .evaluateAll((cells) =>
      cells.map((c) => {
        const top = (sel) => c.querySelector(sel).getBoundingClientRect().top
        return Math.round(top('.cell__list') - top('.cell__top'))
      }),
    )
  const laneBottom = await busy.locator('.band').nth(2).evaluate((b) => Math.round(b.getBoundingClientRect().bottom - b.closest('.cell').querySelector('.cell__top').getBoundingClientRect().top) + 3)
  check('agenda: every day of a week row keeps the same band lanes', new Set(listTops).size === 1 && listTops[0] === laneBottom, `${JSON.stringify(listTops)} vs ${laneBottom}`)

  // Renewing deadline: this year with its tone, next year dashed.
  check('agenda: the renewing deadline shows today in its tone', (await cell(page, '2026-03-10').locator('.pill.tone-bg-amber', { hasText: 'Contrôle technique' }).count()) === 1)
  check('agenda: settled history shows struck through', (await cell(page, '2026-03-03').locator('.pill--regle', { hasText: 'Acompte impôts' }).count()) === 1)
  check('agenda: the custody series repeats two weeks later', (await cell(page, '2026-03-27').locator('.band').count()) >= 1)

  // Faded days (the months around): every text, day numbers and entries, at 4.5:1 or more.
  const faded = await page.locator('.grid').evaluate((grid) => {
    const rgba = (c) => (c.match(/[\d.]+/g) ?? []).map(Number).concat([1]).slice(0, 4)
    const over = (f, b) => [0, 1, 2].map((i) => f[i] * f[3] + b[i] * (1 - f[3])).concat([1])
    const lum = (c) => {
      const [r, g, b] = c.slice(0, 3).map((v) => {
        v /= 255
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4
      })
      return 0.2126 * r + 0.7152 * g + 0.0722 * b
    }
    const base = rgba(getComputedStyle(grid).backgroundColor)
    const worst = []
    for (const el of grid.querySelectorAll('.cell--out .cell__num, .cell--out .band__label, .cell--out .pill')) {
      if (!el.textContent.trim() || !el.getClientRects().length) continue
      // Backgrounds from the grid down to the text, and the opacity they are drawn through.
      const chain = []
      for (let n = el; n && n !== grid; n = n.parentElement) chain.unshift(n)
      let bg = base
      let alpha = 1
      for (const n of chain) {
        const s = getComputedStyle(n)
        alpha *= Number(s.opacity)
        bg = over(rgba(s.backgroundColor), bg)
      }
      const fg = over(rgba(getComputedStyle(el).color), bg)
      const shown = (c) => [0, 1, 2].map((i) => c[i] * alpha + base[i] * (1 - alpha))
      const [a, b] = [lum(shown(fg)), lum(shown(bg))].sort((x, y) => y - x)
      worst.push({ text: el.textContent.trim(), ratio: (a + 0.05) / (b + 0.05) })
    }
    return worst.sort((x, y) => x.ratio - y.ratio).slice(0, 3)
  })
  check('agenda: the faded days’ numbers and entries reach 4.5:1', faded.length > 0 && faded[0].ratio >= 4.5, JSON.stringify(faded))
  await audit(page, 'agenda month (wide)')
  await screenshot(page, 'agenda-month-1440x900')

  // Hover card.
  await cell(page, '2026-03-20').hover()
  const card = page.getByRole('tooltip')
  const cardShown = await shows(card, 2000)
  const cardText = cardShown ? await card.textContent() : ''
  check('agenda: resting on a day opens its card with amount and the closing hint', cardShown && cardText.includes('Assurance auto') && cardText.includes('480,00') && cardText.trim().endsWith('Cliquez sur un événement pour l’ouvrir, ailleurs dans la case pour choisir ce jour.'), cardText)
  if (cardShown) {
    const box = await card.boundingBox()
    const c = await cell(page, '2026-03-20').boundingBox()
    check('agenda: the card sits beside the cell, inside the window', box.x >= c.x + c.width || box.x + box.width <= c.x, JSON.stringify({ box, c }))
    await screenshot(page, 'agenda-hover-1440x900')
  }
  await page.mouse.move(5, 5)
  check('agenda: leaving the cell closes the card', await until(async () => (await card.count()) === 0, 2000).then(Boolean, () => false))

  // Holidays of 2026 through the month picker.
  await pickMonth(page, 2026, 'avr.')
  await gridOf(page, '2026-03-30')
  check('agenda: the picker goes to April 2026', (await title(page)) === 'Avril 2026')
  check('agenda: Easter Monday 2026 is 6 April', (await page.getByRole('gridcell', { name: 'Lundi 6 avril · Lundi de Pâques' }).count()) === 1)
  await page.getByRole('button', { name: 'Mois suivant' }).click()
  await gridOf(page, '2026-04-27')
  check(
    'agenda: Ascension on 14 May and Whit Monday on 25 May 2026',
    (await page.getByRole('gridcell', { name: 'Jeudi 14 mai · Ascension' }).count()) === 1 && (await page.getByRole('gridcell', { name: 'Lundi 25 mai · Lundi de Pentecôte' }).count()) === 1,
  )

  // Next year's renewal is a projection.
  await pickMonth(page, 2027, 'mars')
  await gridOf(page, '2027-03-01')
  check('agenda: the renewal a year later is dashed "Prochaine fois"', (await cell(page, '2027-03-10').locator('.pill--prevision', { hasText: 'Contrôle technique' }).count()) === 1)
  // A faded day chosen with the keyboard: its month comes and the focus stays on that day.
  await cell(page, '2027-04-01').focus()
  await page.keyboard.press('Enter')
  await until(async () => (await title(page)) === 'Avril 2027', 3000).catch(() => {})
  const focused = await page.evaluate(() => document.activeElement?.closest('[data-day]')?.getAttribute('data-day') ?? document.activeElement?.tagName)
  check('agenda: a faded day chosen with the keyboard brings its month and keeps the focus', focused === '2027-04-01', focused)
  await pickMonth(page, 2027, 'mars')
  await gridOf(page, '2027-03-01')
  await clickDay(page, '2027-03-10')
  const chosen = await page.locator('.grid [role="gridcell"][aria-selected="true"]').evaluateAll((cells) => cells.map((c) => `${c.dataset.day}${c.classList.contains('cell--selected') ? '' : ' unmarked'}`))
  check('agenda: a click moves the selection to that day alone', chosen.join() === '2027-03-10' && (await page.locator('.grid .cell--selected').count()) === 1, chosen.join())
  check('agenda: its day panel line reads "Prochaine fois"', (await page.locator('.panel').getByText('Prochaine fois', { exact: true }).count()) === 1)

  // Not before the series' creation.
  await pickMonth(page, 2026, 'févr.')
  await gridOf(page, '2026-01-26')
  check('agenda: the custody series created today does not show in February', (await page.locator('.grid').getByText('Léo chez moi').count()) === 0)
  await page.getByRole('button', { name: "Aujourd'hui", exact: true }).click()
  check('agenda: "Aujourd\'hui" goes back to March and today', (await title(page)) === 'Mars 2026' && (await cell(page, '2026-03-10').getAttribute('aria-selected')) === 'true')

  // Search without accent, jumping by itself.
  await page.getByRole('searchbox', { name: 'Rechercher un événement…' }).fill('ecole')
  check('agenda: "ecole" finds "École du soir"', await shows(page.locator('.hit', { hasText: 'École du soir' })))
  check('agenda: 420 ms later the page is on its month and day', await until(async () => (await title(page)) === 'Avril 2026' && (await cell(page, '2026-04-22').getAttribute('aria-selected')) === 'true', 3000).then(Boolean, () => false))
  check('agenda: the found day glows', await shows(page.locator('.cell--glow[data-day="2026-04-22"]'), 3000))
  await page.getByRole('searchbox', { name: 'Rechercher un événement…' }).press('Escape')

  // "Ajouter ce jour-là" opens the add form on that day.
  await page.getByRole('button', { name: 'Ajouter ce jour-là' }).click()
  await page.waitForURL(/\/ajouter/)
  check('agenda: "Ajouter ce jour-là" leads to the add form with the date', new URL(page.url()).searchParams.get('date') === '2026-04-22', page.url())
  await page.close()
}

async function filterAndReload(context, bridge) {
  const page = await openPage(context, bridge, '/agenda')
  await page.locator('.grid').waitFor({ timeout: TIMEOUT })
  const none = page.getByRole('button', { name: /^Sans thème/ })
  await none.click()
  check('agenda: "Sans thème" hides every themed entry', (await page.locator('.grid').getByText('Vacances au chalet').count()) === 0 && (await page.locator('.grid').getByText('Léo chez moi').count()) === 0)
  check('agenda: "Sans thème" still shows settled items', (await page.locator('.pill--regle').count()) === 1)
  await page.getByRole('tab', { name: 'Planning' }).click()
  await page.getByRole('heading', { name: 'Les prochaines semaines' }).waitFor()
  const snap = await snapshot(bridge)
  check('agenda: filter and view are written to the settings', snap.settings.agenda_filter === '["__none"]' && snap.settings.agenda_view === 'planning', JSON.stringify([snap.settings.agenda_filter, snap.settings.agenda_view]))
  await page.reload()
  await page.getByRole('heading', { name: 'Les prochaines semaines' }).waitFor({ timeout: TIMEOUT })
  check('agenda: view and filter survive a reload', (await page.getByRole('tab', { name: 'Planning', selected: true }).count()) === 1 && (await none.getAttribute('aria-pressed')) === 'true')
  await page.getByRole('button', { name: 'Tout', exact: true }).click()
  const planSub = await page.locator('.agenda__sub').textContent()
  check('agenda: planning counts the next 8 weeks', /événements? dans les 8 prochaines semaines\.$/.test(planSub ?? ''), planSub)
  check('agenda: an ongoing multi-day entry shows once in the planning', (await page.locator('.pcard', { hasText: 'Vacances au chalet' }).count()) === 1)
  await audit(page, 'agenda planning (wide)')
  await screenshot(page, 'agenda-planning-1440x900')
  await page.close()

  const narrow = await openPage(context, bridge, '/agenda', { size: NARROW })
  await narrow.getByRole('heading', { name: 'Les prochaines semaines' }).waitFor({ timeout: TIMEOUT })
  await screenshot(narrow, 'agenda-planning-800x1000')
  await narrow.getByRole('tab', { name: 'Mois' }).click()
  await narrow.locator('.grid').waitFor()
  check('agenda (narrow): the swipe hint shows', (await narrow.getByText('Glissez vers la gauche ou la droite pour changer de mois.').count()) === 1)
  await audit(narrow, 'agenda month (narrow)')
  await screenshot(narrow, 'agenda-month-800x1000')
  await narrow.close()
}

// A household member's file can hold a date that cannot be read; the core keeps it as it is. The
// snapshot is given two such items (a quote in the day) beside a readable one.
async function unreadableDates(context, bridge) {
  const page = await context.newPage()
  await page.route('**/invoke', async (route) => {
    const response = await route.fetch()
    if (route.request().postDataJSON()?.cmd !== 'get_snapshot') return route.fulfill({ response })
    const answer = await response.json()
    const model = answer.ok.deadlines[0]
    answer.ok.deadlines.push(
      { ...model, id: 9001, uid: 'x-9001', title: 'Cotisation du club', category: 'agenda', dueDate: '2026-03-1"1', endDate: null, recurrenceMonths: null, repeatWeeks: null, theme: null },
      { ...model, id: 9002, uid: 'x-9002', title: 'Cotisation annuelle', category: 'agenda', dueDate: "2026-03-1'2", endDate: null, recurrenceMonths: 12, repeatWeeks: null, theme: null },
      { ...model, id: 9003, uid: 'x-9003', title: 'Cotisation lisible', category: 'agenda', dueDate: '2026-03-13', endDate: null, recurrenceMonths: null, repeatWeeks: null, theme: null },
    )
    return route.fulfill({ response, json: answer })
  })
  const errors = []
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`))
  page.on('console', (m) => m.type() === 'error' && errors.push(`console: ${m.text()}`))
  await page.setViewportSize(WIDE)
  await page.emulateMedia({ reducedMotion: 'reduce' })
  await page.goto(`${bridge.base}/agenda?token=${bridge.token}&nosplash`)
  await page.locator('.grid').waitFor({ timeout: TIMEOUT })
  check('agenda: an item whose date cannot be read is not drawn', (await page.locator('.grid').getByText('Cotisation', { exact: false }).allTextContents()).join() === 'Cotisation lisible')
  const search = page.getByRole('searchbox', { name: 'Rechercher un événement…' })
  await search.fill('cotisation')
  check('agenda: the search finds the readable item alone', await until(async () => (await page.locator('.hit .hit__title').allTextContents()).join() === 'Cotisation lisible', 3000).then(Boolean, () => false))
  check('agenda: the jump goes to the readable item’s day', await shows(page.locator('.cell--glow[data-day="2026-03-13"]'), 3000))
  await search.press('Escape')
  await clickDay(page, '2026-03-13')
  check('agenda: no page error with unreadable dates', errors.length === 0, errors.join(' | '))
  await page.close()
}

// Where it was seen: 1440×900, the day panel under the six weeks and off screen.
async function openFromGrid(context, bridge) {
  const page = await openPage(context, bridge, '/agenda')
  await page.locator('.grid').waitFor({ timeout: TIMEOUT })
  const grid = page.getByRole('grid', { name: 'Mois' })

  // A click on an entry opens its detail sheet, whatever day is selected.
  await grid.getByRole('button', { name: 'Assurance auto' }).click({ timeout: 5000 }).catch(() => {})
  const sheet = page.getByRole('dialog', { name: 'Assurance auto' })
  check('agenda: a click on an entry in the grid opens its detail sheet', await shows(sheet, 3000))
  check('agenda: opening an entry leaves the selected day as it was', (await cell(page, '2026-03-10').getAttribute('aria-selected')) === 'true')
  await page.keyboard.press('Escape')
  await until(async () => (await sheet.count()) === 0, 3000).catch(() => {})
  // A band is an entry too, on every day it covers.
  await grid.getByRole('button', { name: 'Vacances au chalet · 12 → 18 mars' }).nth(3).click({ timeout: 5000 }).catch(() => {})
  check('agenda: a click on a band opens its item', await shows(page.getByRole('dialog', { name: 'Vacances au chalet' }), 3000))
  await page.keyboard.press('Escape')
  await until(async () => (await page.getByRole('dialog').count()) === 0, 3000).catch(() => {})

  // A click elsewhere in the cell chooses the day and brings its panel into view.
  // The fourth week is in view at the top of the page; the panel is under the sixth.
  const panel = page.getByRole('region', { name: 'Vendredi 20 mars' })
  await page.evaluate(() => scrollTo(0, 0))
  await clickDay(page, '2026-03-20')
  check('agenda: a click beside the entries chooses the day', (await cell(page, '2026-03-20').getAttribute('aria-selected')) === 'true' && (await page.getByRole('dialog').count()) === 0)
  check('agenda: the chosen day’s panel comes into view with a mouse', await until(() => inView(panel), 3000).then(Boolean, () => false))
  await screenshot(page, 'agenda-day-chosen-1440x900')
  await page.evaluate(() => scrollTo(0, 0))
  await clickDay(page, '2026-03-25')

  // One Tab stop: from the search box, past the chips, into the chosen day; the next Tab leaves.
  await page.evaluate(() => scrollTo(0, 0))
  const stops = await page.evaluate(() => [...document.querySelectorAll('.grid [tabindex="0"], .grid button, .grid a')].length)
  check('agenda: the month grid is one Tab stop', stops === 1, `${stops} stops`)
  await page.locator('.agenda-chips .chip--dashed').focus()
  await page.keyboard.press('Tab')
  check('agenda: Tab enters the grid on the chosen day', (await focusedDay(page)) === '2026-03-25', await focusedDay(page))
  const keys = [
    ['ArrowRight', '2026-03-26'],
    ['ArrowDown', '2026-04-02'],
    ['ArrowLeft', '2026-04-01'],
    ['ArrowUp', '2026-03-25'],
    ['Home', '2026-03-23'],
    ['End', '2026-03-29'],
    ['PageDown', '2026-04-29'],
    ['PageUp', '2026-03-29'],
  ]
  const went = []
  for (const [key] of keys) {
    await page.keyboard.press(key)
    await until(async () => (await focusedDay(page)) === (await page.locator('.grid [aria-selected="true"]').first().getAttribute('data-day')), 2000).catch(() => {})
    went.push(await focusedDay(page))
  }
  check('agenda: arrows, Home, End, Page Up and Page Down move the chosen day with the focus', went.join() === keys.map(([, d]) => d).join(), went.join())
  check('agenda: Page Down brought the next month, Page Up the chosen day’s month back', (await title(page)) === 'Mars 2026', await title(page))
  check('agenda: the chosen day holds the only Tab stop', (await page.locator('.grid [tabindex="0"]').getAttribute('data-day')) === '2026-03-29')
  await page.keyboard.press('ArrowUp')
  await page.keyboard.press('ArrowUp')
  await page.keyboard.press('Tab')
  check('agenda: the next Tab leaves the grid', await page.evaluate(() => !document.activeElement?.closest('.grid')))
  await page.keyboard.press('Shift+Tab')
  check('agenda: Shift+Tab comes back to the chosen day', (await focusedDay(page)) === '2026-03-15', await focusedDay(page))
  // Entries from their day: Enter goes in, arrows go through them, Escape back, Enter opens.
  for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight')
  await page.keyboard.press('Enter')
  const name = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? '')
  const first = await name()
  await page.keyboard.press('ArrowDown')
  const second = await name()
  check('agenda: Enter on a day goes to its entries, arrows to the next', first === 'Stage B · 24 → 27 mars' && second === 'Stage A · 24 → 26 mars', `${first} / ${second}`)
  await page.keyboard.press('Escape')
  check('agenda: Escape goes back to the day', (await focusedDay(page)) === '2026-03-25', await focusedDay(page))
  check('agenda: the panel lists the day’s entries hidden behind "+1"', (await page.getByRole('region', { name: 'Mercredi 25 mars' }).getByRole('button', { name: /Stage C/ }).count()) === 1)
  await page.keyboard.press('Enter')
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown')
  const dentist = await name()
  await page.keyboard.press('Enter')
  check('agenda: Enter on an entry opens its detail sheet', dentist.includes('Dentiste') && (await shows(page.getByRole('dialog', { name: 'Dentiste' }), 3000)), dentist)
  await page.keyboard.press('Escape')
  await until(async () => (await page.getByRole('dialog').count()) === 0, 3000).catch(() => {})

  check('agenda: no page error while opening entries and moving by keys', page.errors.length === 0, page.errors.join(' | '))
  await page.close()
}

async function searchClear(context, bridge) {
  const page = await openPage(context, bridge, '/agenda')
  await page.locator('.grid').waitFor({ timeout: TIMEOUT })
  // One clear button in the search box: the field's own, drawn at the end of its text area, would
  // empty it when pressed; pressing there leaves the text.
  const search = page.getByRole('searchbox', { name: 'Rechercher un événement…' })
  await search.fill('stage')
  const end = await search.evaluate((el) => {
    const r = el.getBoundingClientRect()
    return { x: r.right - parseFloat(getComputedStyle(el).paddingRight) - 7, y: r.top + r.height / 2 }
  })
  await page.mouse.click(end.x, end.y)
  const left = await search.inputValue()
  check('agenda: the search shows one clear button, not two', left === 'stage' && (await page.getByRole('button', { name: 'Effacer' }).count()) === 1, `after a press at the field's end: "${left}"`)
  await page.close()
}

async function planningHolidays(context, bridge) {
  const page = await openPage(context, bridge, '/agenda')
  await page.getByRole('tab', { name: 'Planning' }).click()
  await page.getByRole('heading', { name: 'Les prochaines semaines' }).waitFor({ timeout: TIMEOUT })
  const dayOf = (n) => page.locator('.planning__day', { hasText: n }).locator('.planning__num').allTextContents()
  const easter = await dayOf('Lundi de Pâques')
  const labour = await dayOf('Fête du Travail')
  check('agenda: the planning shows Easter Monday on 6 April and Labour Day on 1 May', easter.join() === '6' && labour.join() === '1', `${easter} / ${labour}`)
  await page.locator('.planning__day', { hasText: 'Lundi de Pâques' }).scrollIntoViewIfNeeded().catch(() => {})
  await screenshot(page, 'agenda-planning-holidays-1440x900')
  await page.getByRole('tab', { name: 'Mois' }).click()
  await page.close()
}

// Where it was seen: a 390 px wide window, words cut to "Sp…".
async function phone(context, bridge) {
  const page = await openPage(context, bridge, '/agenda', { size: PHONE })
  await page.locator('.grid').waitFor({ timeout: TIMEOUT })
  const cut = await page.locator('.grid').evaluate((g) =>
    [...g.querySelectorAll('.pill, .band__label')]
      .filter((el) => {
        const s = getComputedStyle(el)
        const words = s.display !== 'none' && parseFloat(s.fontSize) > 0 && el.textContent.trim() !== ''
        return words && el.scrollWidth > el.clientWidth + 1
      })
      .map((el) => el.textContent),
  )
  check('agenda (390 px): no entry drawn as cut words', cut.length === 0, cut.slice(0, 4).join(' | '))
  const marks = await cell(page, '2026-03-25').locator('.pill').evaluateAll((els) => els.map((el) => Math.round(el.getBoundingClientRect().width)))
  check('agenda (390 px): a day’s entries are coloured marks', marks.length === 3 && marks.every((w) => w > 0 && w <= 10), JSON.stringify(marks))
  check('agenda (390 px): the marks keep their names for screen readers', (await cell(page, '2026-03-25').getByRole('button', { name: /Dentiste/ }).count()) === 1)
  await clickDay(page, '2026-03-25')
  const panel = page.getByRole('region', { name: 'Mercredi 25 mars' })
  check('agenda (390 px): a tap on a day shows its panel, listing its entries', (await until(() => inView(panel), 3000).then(Boolean, () => false)) && (await panel.getByRole('button', { name: /Dentiste/ }).count()) === 1)
  await audit(page, 'agenda month (390 px)')
  await screenshot(page, 'agenda-month-390x844')
  await page.evaluate(() => scrollTo(0, 0))
  await screenshot(page, 'agenda-month-top-390x844')
  await page.close()
}

// A school's calendar, as a school's site gives it: a weekly match in Brussels time, a stay whose
// all-day end is exclusive, an evening show with its place and words.
const SCHOOL_ICS = [
  'BEGIN:VCALENDAR',
  'VERSION:2.0',
  'PRODID:-//Ecole//Agenda//FR',
  'BEGIN:VEVENT',
  'UID:match@ecole.example',
  'DTSTAMP:20260301T080000Z',
  'DTSTART;TZID=Europe/Brussels:20260307T100000',
  'DTEND;TZID=Europe/Brussels:20260307T113000',
  'RRULE:FREQ=WEEKLY;BYDAY=SA;COUNT=6',
  'SUMMARY:Match de foot',
  'END:VEVENT',
  'BEGIN:VEVENT',
  'UID:neige@ecole.example',
  'DTSTAMP:20260301T080000Z',
  'DTSTART;VALUE=DATE:20260316',
  'DTEND;VALUE=DATE:20260321',
  'SUMMARY:Classes de neige',
  'END:VEVENT',
  'BEGIN:VEVENT',
  'UID:spectacle@ecole.example',
  'DTSTAMP:20260301T080000Z',
  'DTSTART;TZID=Europe/Brussels:20260319T183000',
  'DTEND;TZID=Europe/Brussels:20260319T200000',
  'SUMMARY:Spectacle de l’école',
  'LOCATION:Salle des fêtes',
  'DESCRIPTION:Entrée libre\\, venez nombreux',
  'END:VEVENT',
  'END:VCALENDAR',
  '',
].join('\r\n')
const SCHOOL_THEME = { id: 'ecole-x3', name: 'École', color: '#f0b37e', icon: 'School' }

// Where it was asked: 1440×900 with a school's calendar imported beside the family's own items.
async function otherCalendars(context) {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  await must(bridge, 'set_setting', { key: 'themes', value: JSON.stringify([...THEMES, SCHOOL_THEME]) })
  await seed(bridge, [{ kind: 'rdv', title: 'Piscine', category: 'agenda', dueDate: '2026-03-14', dueTime: '09:00' }])
  const sub = await invoke(bridge, 'calendar_import', { text: SCHOOL_ICS, name: 'École Saint-Joseph', themeId: SCHOOL_THEME.id })
  if (!check('agenda: a school’s calendar is imported through the devbridge', sub.ok?.eventCount > 0, JSON.stringify(sub))) return
  const page = await openPage(context, bridge, '/agenda')
  await page.locator('.grid').waitFor({ timeout: TIMEOUT })
  const grid = page.getByRole('grid', { name: 'Mois' })
  const match = cell(page, '2026-03-14').getByRole('button', { name: /Match de foot/ })
  // Saturdays 7 March to 11 April: five of them in the grid (4 April faded).
  check('agenda: another calendar’s weekly event is drawn on each of its days', await shows(match, 5000) && (await grid.getByRole('button', { name: /Match de foot/ }).count()) === 5)
  const ink = await match.evaluate((el) => getComputedStyle(el).color)
  const ownInk = await cell(page, '2026-03-14').getByRole('button', { name: /Piscine/ }).evaluate((el) => getComputedStyle(el).color)
  check('agenda: it wears its calendar’s theme colours', ink !== ownInk && (await match.getAttribute('style'))?.includes('background'), `${ink} vs ${ownInk}`)
  check('agenda: its time shows as the user’s own entries’ do', (await match.textContent()).startsWith('10h'), await match.textContent())
  check(
    'agenda: an all-day stay ends the day before its exclusive end',
    (await cell(page, '2026-03-20').getByRole('button', { name: /^Classes de neige/ }).count()) === 1 && (await cell(page, '2026-03-21').getByRole('button', { name: /^Classes de neige/ }).count()) === 0,
  )
  await audit(page, 'agenda month with another calendar (wide)')
  await screenshot(page, 'agenda-other-calendar-1440x900')

  // Its sheet: read-only, where it comes from, "Me le rappeler"; focus inside, then back.
  const show = cell(page, '2026-03-19').getByRole('button', { name: /Spectacle de l’école/ })
  await show.click()
  const sheet = page.getByRole('dialog', { name: 'Spectacle de l’école' })
  check('agenda: a click on another calendar’s event opens its own sheet', await shows(sheet, 3000))
  const text = (await sheet.textContent()) ?? ''
  check('agenda: the sheet says where the event comes from, when and where', text.includes('De l’agenda « École Saint-Joseph »') && text.includes('18h30') && text.includes('Salle des fêtes') && text.includes('Entrée libre, venez nombreux'), text)
  check('agenda: the sheet offers no change, only the reminder', (await sheet.getByRole('button', { name: /Modifier|Supprimer/ }).count()) === 0 && (await sheet.getByRole('button', { name: 'Me le rappeler' }).count()) === 1)
  let inside = true
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press('Tab')
    inside &&= await sheet.evaluate((d) => d.contains(document.activeElement))
  }
  check('agenda: Tab stays inside the sheet', inside)
  await audit(page, 'agenda: another calendar’s sheet')
  await screenshot(page, 'agenda-other-sheet-1440x900')
  await sheet.getByRole('button', { name: 'Me le rappeler' }).click()
  const saved = await until(async () => (await snapshot(bridge)).deadlines.find((d) => d.title === 'Spectacle de l’école'), 5000)
  check(
    'agenda: "Me le rappeler" makes an ordinary item of the event: title, date, time and the usual reminders',
    saved?.dueDate === '2026-03-19' && saved?.dueTime === '18:30' && JSON.stringify(saved?.reminders) === '[1,0]' && saved?.kind === 'evenement',
    JSON.stringify(saved),
  )
  check('agenda: the sheet says it is done', await shows(sheet.getByRole('status'), 3000))
  await page.keyboard.press('Escape')
  await until(async () => (await sheet.count()) === 0, 3000)
  const back = await page.evaluate(() => document.activeElement?.getAttribute('data-key') ?? document.activeElement?.outerHTML.slice(0, 80))
  check('agenda: closing the sheet gives the focus back to the event', typeof back === 'string' && back.startsWith('x'), back)
  check('agenda: the new item shows beside the event', await shows(cell(page, '2026-03-19').locator('.pill:not([data-key^="x"])', { hasText: 'Spectacle' }), 3000))

  // Theme chips, the day panel, the search.
  await page.getByRole('button', { name: /^Sans thème/ }).click()
  check('agenda: "Sans thème" hides the themed calendar’s events', await until(async () => (await grid.getByRole('button', { name: /Match de foot/ }).count()) === 0, 3000).then(Boolean))
  await page.getByRole('button', { name: 'Tout', exact: true }).click()
  await page.getByRole('button', { name: /^École/ }).click()
  check('agenda: the École chip shows its events alone', await until(async () => (await grid.getByRole('button', { name: /Match de foot/ }).count()) === 5 && (await grid.getByRole('button', { name: /Piscine/ }).count()) === 0, 3000).then(Boolean))
  await page.getByRole('button', { name: 'Tout', exact: true }).click()
  await clickDay(page, '2026-03-14')
  check('agenda: the day panel lists the event with its calendar', await shows(page.getByRole('region', { name: 'Samedi 14 mars' }).getByRole('button', { name: /Match de foot.*École Saint-Joseph/ }), 3000))
  await page.evaluate(() => scrollTo(0, 0))
  const search = page.getByRole('searchbox', { name: 'Rechercher un événement…' })
  await search.fill('foot')
  const hits = page.locator('.hit')
  check('agenda: the search finds the event once, at its time nearest to today', await until(async () => (await hits.allTextContents()).join('|').match(/^Match de foot.*7 mars 2026 · 10h$/) !== null && (await hits.count()) === 1, 3000).then(Boolean), (await hits.allTextContents()).join('|'))
  await search.press('Escape')

  // The page asks again when the core says its calendars changed.
  await invoke(bridge, 'calendar_import', { text: SCHOOL_ICS.replace('Match de foot', 'Match de hockey'), name: 'École Saint-Joseph', themeId: SCHOOL_THEME.id })
  check('agenda: a calendar read again shows its new events without a reload', await until(async () => (await grid.getByRole('button', { name: /Match de hockey/ }).count()) === 5 && (await grid.getByRole('button', { name: /Match de foot/ }).count()) === 0, 5000).then(Boolean))

  await page.getByRole('tab', { name: 'Planning' }).click()
  await page.getByRole('heading', { name: 'Les prochaines semaines' }).waitFor()
  check('agenda: the planning shows the calendar’s events', await shows(page.locator('.pcard', { hasText: 'Match de hockey' }), 3000) && (await page.locator('.pcard', { hasText: 'Classes de neige' }).textContent()).includes('École Saint-Joseph'))
  await screenshot(page, 'agenda-other-planning-1440x900')
  await page.getByRole('tab', { name: 'Mois' }).click()

  // On a phone, its events are marks like the others.
  await page.setViewportSize(PHONE)
  await page.reload()
  await page.locator('.grid').waitFor({ timeout: TIMEOUT })
  const w = await cell(page, '2026-03-14').locator('[data-key^="x"]').first().evaluate((el) => el.getBoundingClientRect().width)
  check('agenda (390 px): another calendar’s events are marks too', w > 0 && w <= 10, String(w))
  await screenshot(page, 'agenda-other-calendar-390x844')
  check('agenda: no page error with another calendar', page.errors.length === 0, page.errors.join(' | '))
  await page.close()
}

/** The month and the planning at the three widths in English and Dutch; French is seen above. */
async function languages(context, bridge) {
  for (const lang of ['en', 'nl']) {
    await must(bridge, 'set_setting', { key: 'lang', value: lang })
    for (const size of [WIDE, NARROW, PHONE]) {
      const page = await openPage(context, bridge, '/agenda', { size })
      await page.locator('.grid').waitFor({ timeout: TIMEOUT })
      await screenshot(page, `agenda-month-${lang}-${size.width}x${size.height}`)
      await page.locator('.agenda__views [role="tab"]').nth(1).click()
      await page.locator('.planning').waitFor({ timeout: TIMEOUT })
      await screenshot(page, `agenda-planning-${lang}-${size.width}x${size.height}`)
      await page.locator('.agenda__views [role="tab"]').nth(0).click()
      await page.close()
    }
  }
  await must(bridge, 'set_setting', { key: 'lang', value: 'fr' })
}

export async function run(context) {
  const bridge = await seeded()
  await monthView(context, bridge)
  await filterAndReload(context, bridge)
  await unreadableDates(context, bridge)
  // Each part on its own: one that stops short does not hide what the others find.
  for (const [name, part] of [
    ['entries opened from the grid, one Tab stop', openFromGrid],
    ['one clear button', searchClear],
    ['holidays in the planning', planningHolidays],
    ['marks on a phone', phone],
    ['other calendars', () => otherCalendars(context)],
    ['three languages', languages],
  ]) {
    try {
      await part(context, bridge)
    } catch (e) {
      check(`agenda: ${name} ran to the end`, false, e instanceof Error ? e.message.split('\n')[0] : String(e))
    }
  }
  for (const page of context.pages()) if (page.url().includes('/agenda')) await page.close()
}
