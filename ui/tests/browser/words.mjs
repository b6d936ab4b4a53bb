// Every page and layer in English and Dutch shows no French word, and no field's placeholder is cut.
// The French words are those of the interface's own French texts that neither the English nor the
// Dutch texts use: what a page shows in English or Dutch comes from those tables (or from the
// user's own data, seeded here with names that are no French words), so a French word on it is a
// text that did not go through them. Proper names pass: the product, its maker, the services named
// in the texts. Holidays are not among them: each has its English and Dutch name.
// Then the splash: it plays at the first start of a day only, never after a change of language,
// and a key ends it.
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { check, must, screenshot, startBridge, TIMEOUT, UI } from './helpers.mjs'
import { address, go, NARROW, openPage, seed, startBridgeOn, WIDE } from './pagekit.mjs'
import { startServerWithData } from './settingsKit.mjs'

const CLOCK = '2026-03-10T09:00:00'
// With "Mon", the English short name of Monday that the calendar heads write.
const ALLOWED = new Set(['remdex', 'brenthal', 'correct', 'excellent', 'mon'])
// Frequent French words, caught even in a text that is in no table.
const COMMON = ['le', 'la', 'les', 'des', 'du', 'une', 'et', 'ou', 'pour', 'avec', 'votre', 'vos', 'dans', 'sur', 'est', 'pas', 'ce', 'cette', 'jour', 'jours', 'mois', 'ans', 'heure', 'envoyer']

const words = (s) => s.replace(/\{\w+\}/g, ' ').toLowerCase().match(/\p{L}{2,}/gu) ?? []

/** The French-only words, from the interface's tables. */
function frenchWords() {
  const dir = join(UI, 'src/state/i18n')
  const rows = []
  for (const file of readdirSync(dir)) {
    for (const line of readFileSync(join(dir, file), 'utf8').split('\n')) {
      const text = line.trim()
      if (text.startsWith('["')) rows.push(JSON.parse(text.replace(/,$/, '')))
    }
  }
  const elsewhere = new Set(rows.flatMap(([, en, nl]) => [...words(en), ...words(nl)]))
  const french = new Set([...rows.flatMap(([fr]) => words(fr)), ...COMMON].filter((w) => !elsewhere.has(w) && !ALLOWED.has(w)))
  return { french, rows: rows.length }
}

const { french: FRENCH, rows: ROWS } = frenchWords()

/** Every text the page shows or says now: visible text, labels, placeholders, titles, options. */
function shownTexts(page) {
  return page.evaluate(() => {
    const out = [document.title]
    const seen = (el) => {
      const box = el.getBoundingClientRect()
      const style = getComputedStyle(el)
      return style.visibility !== 'hidden' && style.display !== 'none' && (box.width > 0 || box.height > 0)
    }
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
    while (walk.nextNode()) {
      const node = walk.currentNode
      const parent = node.parentElement
      const text = node.textContent?.trim()
      if (!text || !parent || parent.closest('script, style, [data-user-text]')) continue
      if (seen(parent)) out.push(text)
    }
    for (const el of document.body.querySelectorAll('[placeholder], [aria-label], [title], [alt], [aria-description], [aria-valuetext]')) {
      for (const name of ['placeholder', 'aria-label', 'title', 'alt', 'aria-description', 'aria-valuetext']) {
        const value = el.getAttribute(name)
        if (value) out.push(value)
      }
    }
    for (const option of document.body.querySelectorAll('option')) out.push(option.textContent ?? '')
    return out
  })
}

/** The placeholders wider than their field. */
function cutPlaceholders(page) {
  return page.evaluate(() => {
    const canvas = document.createElement('canvas').getContext('2d')
    const cut = []
    for (const field of document.body.querySelectorAll('input[placeholder], textarea[placeholder]')) {
      const box = field.getBoundingClientRect()
      if (box.width === 0) continue
      const style = getComputedStyle(field)
      canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
      const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
      const need = canvas.measureText(field.getAttribute('placeholder') ?? '').width
      if (field.tagName === 'INPUT' && need > room + 1) cut.push(`${field.getAttribute('placeholder')} (${Math.round(need)} > ${Math.round(room)} px)`)
    }
    return cut
  })
}

/** Checks what the page shows now; `where` names the page or layer. */
async function noFrench(page, lang, where) {
  const found = []
  for (const text of await shownTexts(page)) {
    // Addresses and tokens are no words (a feed's hexadecimal token may hold "ce").
    const bad = words(text.replace(/\S+:\/\/\S+/g, ' ').replace(/\S*\d\S*/g, ' ')).filter((w) => FRENCH.has(w))
    // French hours ("7 h", "14h30") and the French first of the month are French too.
    if (/\b\d{1,2} ?h(\d{2})?\b/.test(text)) bad.push('h')
    if (/\b1er\b/.test(text)) bad.push('1er')
    if (bad.length) found.push(`${bad.join(', ')} in «${text.slice(0, 90)}»`)
  }
  const cut = await cutPlaceholders(page)
  check(`${lang} ${where}: no French word, no placeholder cut`, found.length === 0 && cut.length === 0, [...new Set(found), ...cut].slice(0, 8).join(' | '))
}

async function ready(lang) {
  // With the maker's server on loopback: the phone calendar's feed is on, with its guides.
  const server = await startServerWithData()
  const bridge = await startBridgeOn(server.url, { clock: CLOCK })
  for (const [key, value] of [
    ['onboarded', '1'],
    ['share_prompt_next', '2099-01-01'],
    ['lang', lang],
    ['user_name', 'Ana'],
  ])
    await must(bridge, 'set_setting', { key, value })
  // Titles that are names: no French word of their own.
  await seed(bridge, [
    { kind: 'ct', title: 'Volvo XC40', category: 'vehicule', dueDate: '2026-03-02' },
    { kind: 'abonnement', title: 'Netflix', category: 'abonnements', dueDate: '2026-03-12', recurrenceMonths: 1, amount: 13.99 },
    { kind: 'passeport', title: 'Lucas', category: 'papiers', dueDate: '2026-03-28' },
    { kind: 'rendez-vous', title: 'Dr Janssens', category: 'agenda', dueDate: '2026-03-10', dueTime: '14:30' },
    { kind: 'vacances', title: 'Knokke', category: 'agenda', dueDate: '2026-03-20', endDate: '2026-03-24' },
    { kind: 'anniversaire', title: 'Emma', category: 'proches', dueDate: '2026-06-02' },
    { kind: 'garantie', title: 'Miele', category: 'garanties', dueDate: '2026-12-01', amount: 499 },
  ])
  await must(bridge, 'calendar_enable')
  const done = await seed(bridge, [{ kind: 'pneus', title: 'Michelin', category: 'vehicule', dueDate: '2026-03-01' }])
  await must(bridge, 'complete_deadline', { id: done[0].id }).catch(() => {})
  return bridge
}

async function pages(context, lang) {
  const bridge = await ready(lang)
  const page = await openPage(context, bridge, '/', { size: WIDE })
  await page.locator('section.hero').waitFor({ timeout: TIMEOUT })
  await noFrench(page, lang, 'home')
  await screenshot(page, `words-${lang}-home-1440x900`)
  // Done from the hero: the toasts that follow.
  await page.locator('section.hero .btn--gold').click()
  await page.locator('.toast').first().waitFor({ timeout: TIMEOUT })
  await noFrench(page, lang, 'home, done toast')

  // The feedback layers, from the side bar.
  for (const i of [0, 1]) {
    await page.locator('.side__feedback').nth(i).click()
    const dialog = page.getByRole('dialog')
    await dialog.waitFor({ timeout: TIMEOUT })
    if (i === 0) await dialog.locator('.fb__stars button').nth(4).click()
    await noFrench(page, lang, i === 0 ? 'review dialog' : 'idea dialog')
    await screenshot(page, `words-${lang}-feedback-${i}-1440x900`)
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached', timeout: TIMEOUT }).catch(() => {})
  }

  // The list and each of its tabs, then a sheet and its edit form.
  await go(page, '/echeances')
  await page.getByRole('tab').first().waitFor({ timeout: TIMEOUT })
  const tabs = page.getByRole('tab')
  for (let i = 0; i < (await tabs.count()); i++) {
    await tabs.nth(i).click()
    await page.waitForTimeout(100)
    await noFrench(page, lang, `list, tab ${i + 1}`)
  }
  await tabs.first().click()
  await page.getByRole('main').getByText('Lucas', { exact: true }).first().click()
  const sheet = page.getByRole('dialog', { name: 'Lucas' })
  await sheet.waitFor({ timeout: TIMEOUT })
  await page.waitForTimeout(300)
  await noFrench(page, lang, 'sheet')
  const edit = sheet.locator('button').filter({ has: page.locator('svg.lucide-pencil, svg.lucide-pen') }).first()
  if (await edit.count()) {
    await edit.click()
    await page.waitForTimeout(300)
    await noFrench(page, lang, 'sheet, edit form')
  }
  await page.keyboard.press('Escape')
  await page.keyboard.press('Escape')

  for (const path of ['/agenda', '/budget', '/historique', '/reglages']) {
    await go(page, path)
    await page.waitForTimeout(600)
    await noFrench(page, lang, path)
    await screenshot(page, `words-${lang}-${path.slice(1)}-1440x900`)
  }
  // The calendar file's toast: the path on its own line, then what to do with the file.
  await page.locator('button:has(svg.lucide-file-down)').click()
  const body = page.locator('.toast__body').filter({ hasText: '.ics' }).first()
  await body.waitFor({ timeout: TIMEOUT })
  const lines = (await body.innerText()).split('\n')
  check(`${lang} calendar file toast: the path, then a line of its own`, lines.length === 2 && lines[0].endsWith('.ics') && /^(Open|Open het)/.test(lines[1]), JSON.stringify(lines))
  await noFrench(page, lang, 'calendar file toast')
  // The calendar guides, open one after the other.
  const guides = page.locator('.guide__trigger')
  check(`${lang}: the phone calendar's guides show`, (await guides.count()) > 0)
  for (let i = 0; i < (await guides.count()); i++) {
    await guides.nth(i).click()
    await page.waitForTimeout(150)
    await noFrench(page, lang, `calendar guide ${i + 1}`)
  }
  await guides.last().scrollIntoViewIfNeeded().catch(() => {})
  await screenshot(page, `words-${lang}-guides-1440x900`)
  // The agenda's day panel.
  await go(page, '/agenda')
  await page.waitForTimeout(400)
  await page.locator('.cell[data-day="2026-03-20"]').first().click()
  await page.waitForTimeout(300)
  await noFrench(page, lang, 'agenda, day panel')
  await page.keyboard.press('Escape')
  await page.locator('.agenda__view').last().click()
  await page.waitForTimeout(400)
  await noFrench(page, lang, 'agenda, planning')
  // Themes' manager, from the agenda's chips.
  await page.locator('.chip--dashed').first().click()
  await page.waitForTimeout(400)
  await noFrench(page, lang, 'agenda, themes')
  await page.keyboard.press('Escape')

  // The add page: the chooser and the kinds that ask most.
  await go(page, '/ajouter')
  await page.waitForTimeout(400)
  await noFrench(page, lang, 'add, kinds')
  for (const kind of ['ct', 'rendez-vous', 'vacances', 'garde', 'garantie', 'abonnement', 'anniversaire', 'activite', 'autre']) {
    await page.goto(address(bridge, `/ajouter?kind=${kind}`))
    await page.getByRole('heading', { level: 1 }).first().waitFor({ timeout: TIMEOUT })
    const more = page.locator('.answer__more button').first()
    if (await more.count()) await more.click()
    await page.waitForTimeout(300)
    await noFrench(page, lang, `add, ${kind}`)
    if (kind === 'garde') await screenshot(page, `words-${lang}-add-garde-1440x900`)
  }

  // The narrow frame: the bottom bar and its "more" sheet.
  await page.setViewportSize(NARROW)
  await go(page, '/')
  await page.waitForTimeout(400)
  await noFrench(page, lang, 'home (narrow)')
  await page.locator('.bottom button').last().click()
  await page.waitForTimeout(400)
  await noFrench(page, lang, 'more sheet')
  await page.keyboard.press('Escape')
  // The list's tabs at 390 px: one row, the chosen one in view.
  await page.setViewportSize({ width: 390, height: 844 })
  await go(page, '/echeances')
  await page.getByRole('tab').first().waitFor({ timeout: TIMEOUT })
  const tops = await page.getByRole('tab').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top)))
  await page.getByRole('tab').last().click()
  await page.waitForTimeout(300)
  const last = await page.getByRole('tab').last().boundingBox()
  check(`${lang} 390 px: the list's tabs on one row, the chosen one in view`, new Set(tops).size === 1 && !!last && last.x >= 0 && last.x + last.width <= 390, `${tops} · ${JSON.stringify(last)}`)
  await screenshot(page, `words-${lang}-list-390x844`)
  check(`${lang}: no page error`, page.errors.length === 0, page.errors.join(' | '))
  await page.close()
}

async function welcome(context, lang) {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'lang', value: lang })
  const page = await openPage(context, bridge, '/', { size: WIDE })
  const flow = page.getByRole('dialog').locator('.btn--gold')
  await flow.first().waitFor({ timeout: TIMEOUT })
  for (let step = 0; step < 4; step++) {
    await page.waitForTimeout(250)
    await noFrench(page, lang, `first run, step ${step + 1}`)
    if (step < 3) await flow.first().click()
  }
  await page.close()
}

// The splash plays once a day: a key ends it, and neither a second start nor a change of language
// plays it again.
async function splash(context) {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  const page = await openPage(context, bridge, '/', { motion: true, splash: true })
  const shown = await page.locator('.splash').count()
  await page.keyboard.press('Escape')
  const ended = await page.locator('.splash').waitFor({ state: 'detached', timeout: 500 }).then(() => true, () => false)
  check('splash: plays at the day’s first start, and a key ends it at once', shown === 1 && ended)
  await page.goto(address(bridge, '/', { splash: true }))
  await page.getByRole('heading', { level: 1 }).first().waitFor({ timeout: TIMEOUT })
  check('splash: not again at a second start that day', (await page.locator('.splash').count()) === 0)
  await page.evaluate(() => localStorage.removeItem('remdex-splash-day'))
  await page.goto(address(bridge, '/', { splash: true }))
  await page.locator('.splash').waitFor({ timeout: 2000 })
  await page.mouse.click(600, 400)
  const clicked = await page.locator('.splash').waitFor({ state: 'detached', timeout: 500 }).then(() => true, () => false)
  check('splash: a click ends it', clicked)
  // A change of language reloads the page into the other language without the splash.
  await go(page, '/reglages')
  await page.getByRole('button', { name: 'English' }).click()
  await page.waitForURL(/./)
  await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor({ timeout: TIMEOUT })
  check('splash: not played by a change of language', (await page.locator('.splash').count()) === 0)
  await page.evaluate(() => localStorage.removeItem('remdex-lang'))
  await page.close()
}

export async function run(context) {
  check('words: the French words come from the tables', FRENCH.size > 200 && ROWS > 500, `${FRENCH.size} words, ${ROWS} rows`)
  for (const lang of ['en', 'nl']) {
    await pages(context, lang)
    await welcome(context, lang)
  }
  await splash(context)
}
