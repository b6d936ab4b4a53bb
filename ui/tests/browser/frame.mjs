// The frame against the devbridge: side bar and bottom bar at both widths, the navigation to every
// page, the badge, the "Plus" sheet, the window-drag areas, the splash, the toasts' live region,
// the update banner on a real offer of remdex-server, and an accessibility audit of every page.
import { check, must, screenshot, startBridge, tempDir, testControl, TIMEOUT, until } from './helpers.mjs'
import { focusIs, holdsFocus, pageBehindInert, settled, tabsStayIn } from './focuskit.mjs'
import { address, audit, go, NARROW, openPage, releasesWith, seed, shows, sizeName, SIZES, startBridgeOn, startServer, WIDE } from './pagekit.mjs'

const PAGES = [
  ['/', null],
  ['/echeances', 'Mes échéances'],
  ['/agenda', null], // its heading is the month shown
  ['/budget', 'Ce que vous coûtent vos échéances'],
  ['/historique', 'Historique'],
  ['/reglages', 'Réglages'],
]
const SIDE = [
  ['Accueil', '/'],
  ['Agenda', '/agenda'],
  ['Budget', '/budget'],
  ['Mes échéances', '/echeances'],
  ['Historique', '/historique'],
  ['Réglages', '/reglages'],
]

// Counts the desktop window's drag calls: the real shell adds startWindowDrag to its bridge object.
function countDrags(page) {
  return page.addInitScript(() => {
    window.__drags = 0
    let bridge
    Object.defineProperty(window, '__REMDEX__', {
      configurable: true,
      get: () => bridge,
      set: (v) => {
        bridge = v
        if (v) v.startWindowDrag = () => (window.__drags += 1)
      },
    })
  })
}
const drags = (page) => page.evaluate(() => window.__drags)

async function pressAt(page, x, y, button = 'left') {
  await page.mouse.move(x, y)
  await page.mouse.down({ button })
  await page.mouse.up({ button })
}

async function wide(context, bridge) {
  const page = await context.newPage()
  await countDrags(page)
  await page.setViewportSize(WIDE)
  await page.emulateMedia({ reducedMotion: 'reduce' })
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  await page.goto(address(bridge, '/'))
  const side = page.getByRole('navigation', { name: 'Menu principal' })
  await side.waitFor({ timeout: TIMEOUT })
  const labels = await side.getByRole('link').allInnerTexts()
  check('wide: the side bar lists its six entries', JSON.stringify(labels.map((l) => l.replace(/\s*\d+$/, '').trim())) === JSON.stringify(SIDE.map(([l]) => l)), JSON.stringify(labels))
  check('wide: no bottom bar', (await page.locator('nav.bottom').count()) === 0)
  check('wide: the urgent count sits beside "Mes échéances"', (await side.getByRole('link', { name: 'Mes échéances 3' }).count()) === 1)
  check('wide: the brand leads home, the main button to the add page', (await page.getByRole('link', { name: /^Remdex/ }).getAttribute('href')) === '/' && (await page.getByRole('link', { name: 'Ajouter une échéance' }).first().getAttribute('href')) === '/ajouter')
  check(
    'wide: feedback buttons and the watch line',
    (await page.getByRole('button', { name: 'Donner mon avis' }).isVisible()) &&
      (await page.getByRole('button', { name: 'Suggérer une idée' }).isVisible()) &&
      (await page.getByText('Remdex veille pour vous').isVisible()),
  )

  // Every entry reaches its page and becomes the current one; the highlight follows it.
  let reached = 0
  let moved = 0
  let before = null
  for (const [label, path] of SIDE) {
    await side.getByRole('link', { name: new RegExp(`^${label}`) }).click()
    await page.waitForURL((u) => u.pathname === path)
    const current = await side.locator('[aria-current="page"]').innerText()
    if (current.startsWith(label)) reached += 1
    await page.waitForTimeout(50)
    const at = await page.locator('.side__highlight').evaluate((el) => el.style.transform)
    if (at !== before) moved += 1
    before = at
  }
  check('wide: every side-bar entry opens its page and is marked current', reached === SIDE.length, `${reached}`)
  check('wide: the highlight moves to each entry', moved === SIDE.length, `${moved}`)

  // Drag areas: the top of the side bar and the 32 px strip; nothing else, never their link.
  await page.goto(address(bridge, '/echeances'))
  await page.getByRole('heading', { level: 1 }).waitFor()
  const sideBox = await page.locator('.side__top').boundingBox()
  const brand = await page.getByRole('link', { name: /^Remdex/ }).boundingBox()
  const strip = await page.locator('.app__drag').boundingBox()
  const heading = await page.getByRole('heading', { level: 1 }).boundingBox()
  await pressAt(page, sideBox.x + 6, sideBox.y + 10)
  await pressAt(page, strip.x + strip.width / 2, strip.y + 16)
  const onAreas = await drags(page)
  await pressAt(page, brand.x + brand.width / 2, brand.y + brand.height / 2)
  await pressAt(page, heading.x + 10, heading.y + 10)
  await pressAt(page, strip.x + 40, strip.y + 16, 'right')
  await pressAt(page, 150, 500)
  const after = await drags(page)
  check('wide: a press on the side bar’s top and on the top strip starts a window drag', onAreas === 2, `${onAreas}`)
  check('wide: no drag from the brand link, the page, the side bar’s entries or a right press', after === 2, `${after}`)
  check('wide: the strip is 32 px high at the top of the page area', strip.height === 32 && strip.y === 0 && strip.x >= 300, JSON.stringify(strip))
  check('wide: the side bar is 300 px wide', Math.round((await page.locator('aside.side').boundingBox()).width) === 300)

  check('wide: the toasts are a polite live region', (await page.locator('.toasts').getAttribute('aria-live')) === 'polite' && (await page.locator('.toasts').getAttribute('role')) === 'status')
  check('wide: no page error', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function narrow(context, bridge) {
  const page = await context.newPage()
  await countDrags(page)
  await page.setViewportSize(NARROW)
  await page.emulateMedia({ reducedMotion: 'reduce' })
  await page.goto(address(bridge, '/'))
  const bar = page.getByRole('navigation', { name: 'Menu principal' })
  await bar.waitFor({ timeout: TIMEOUT })
  const cells = await bar.locator(':scope > *').count()
  check('narrow: the bottom bar has five cells and no side bar', cells === 5 && (await page.locator('aside.side').count()) === 0, `${cells}`)
  const plus = bar.getByRole('link', { name: 'Ajouter une échéance' })
  check('narrow: the round "+" is named "Ajouter une échéance" and leads to the add page', (await plus.getAttribute('href')) === '/ajouter')
  check('narrow: "Échéances" carries the urgent badge', (await bar.getByRole('link', { name: 'Échéances 3' }).count()) === 1)
  check('narrow: no drag area', (await page.locator('[data-drag-area]').count()) === 0)

  const sheet = page.getByRole('dialog', { name: 'Remdex' })
  const more = bar.getByRole('button', { name: 'Plus' })
  await more.click()
  await sheet.waitFor({ timeout: TIMEOUT })
  const entries = await sheet.getByRole('link').allInnerTexts()
  check(
    'narrow: "Plus" opens a sheet titled Remdex with its three pages and both feedback buttons',
    JSON.stringify(entries.map((e) => e.trim())) === '["Budget","Historique","Réglages"]' &&
      (await sheet.getByRole('button', { name: 'Donner mon avis' }).isVisible()) &&
      (await sheet.getByRole('button', { name: 'Suggérer une idée' }).isVisible()),
    JSON.stringify(entries),
  )
  await audit(page, 'narrow "Plus" sheet')
  await screenshot(page, 'frame-more-800x1000')
  await sheet.getByRole('link', { name: 'Budget' }).click()
  await page.waitForURL((u) => u.pathname === '/budget')
  check('narrow: an entry of the sheet opens its page and the route change closes the sheet', await sheet.waitFor({ state: 'detached', timeout: 3000 }).then(() => true, () => false))
  check('narrow: "Plus" is current on a page it holds', (await more.getAttribute('class')).includes('current'))

  await more.click()
  await sheet.waitFor()
  await sheet.getByRole('button', { name: 'Fermer' }).click()
  check('narrow: "Fermer" closes the sheet', await sheet.waitFor({ state: 'detached', timeout: 3000 }).then(() => true, () => false))
  check('narrow: focus goes back to "Plus"', await page.evaluate(() => document.activeElement?.textContent?.trim() === 'Plus'))

  await more.click()
  await sheet.waitFor()
  // Once it stands: the sheet listens for taps outside from the turn after it opened.
  await sheet.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)))
  await page.mouse.click(400, 60)
  check('narrow: a tap outside closes the sheet', await sheet.waitFor({ state: 'detached', timeout: 3000 }).then(() => true, () => false))

  for (const [label, path] of [['Accueil', '/'], ['Agenda', '/agenda'], ['Échéances', '/echeances']]) {
    await bar.getByRole('link', { name: new RegExp(`^${label}`) }).click()
    await page.waitForURL((u) => u.pathname === path)
  }
  check('narrow: the bar’s cells reach their pages', new URL(page.url()).pathname === '/echeances')
  check('narrow: nothing pressed asked for a window drag', (await drags(page)) === 0)
  await page.close()
}

async function splash(context, bridge) {
  const page = await context.newPage()
  await page.setViewportSize(WIDE)
  await page.emulateMedia({ reducedMotion: 'no-preference' })
  await page.goto(address(bridge, '/', { splash: true }))
  const shown = await shows(page.locator('.splash'), 2000)
  // The page is built under the splash, ready before the splash ends.
  const builtUnder = await shows(page.getByRole('heading', { level: 1 }), 2000)
  check('splash: the page is built while the splash still shows', builtUnder && (await page.locator('.splash').count()) === 1)
  await page.waitForTimeout(900)
  await screenshot(page, 'frame-splash-1440x900')
  const gone = await page.locator('.splash').waitFor({ state: 'detached', timeout: 6000 }).then(() => true, () => false)
  check('splash: shown at page start, then gone within a few seconds', shown && gone)
  await page.goto(address(bridge, '/'))
  await page.getByRole('heading', { level: 1 }).waitFor()
  check('splash: skipped with "nosplash" in the address', (await page.locator('.splash').count()) === 0)
  await page.emulateMedia({ reducedMotion: 'reduce' })
  await page.goto(address(bridge, '/', { splash: true }))
  await page.getByRole('heading', { level: 1 }).waitFor()
  check('splash: skipped under reduced motion', (await page.locator('.splash').count()) === 0)
  await page.close()
}

// Under a mouse the card under the pointer tilts and a button leans toward it; both settle back
// once the pointer leaves, and nothing moves under reduced motion.
async function pointerMovements(context, bridge) {
  // The sharing prompt would cover the counters and hold the pointer; it is put back afterwards.
  const before = (await must(bridge, 'get_snapshot')).settings.share_prompt_next ?? ''
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  const page = await openPage(context, bridge, '/', { motion: true })
  const card = page.locator('.counter').first()
  const button = page.locator('.side__add')
  await card.waitFor({ timeout: TIMEOUT })
  const moved = () =>
    page.evaluate(() => {
      const c = getComputedStyle(document.querySelector('.counter')).transform
      const b = getComputedStyle(document.querySelector('.side__add')).translate
      return { card: c, button: b }
    })
  const still = (v) => v === 'none' || /^0px( 0px)?$/.test(v)
  // Two moves over one spot near a corner: the second lands after a frame was drawn.
  const over = async (locator, fx, fy) => {
    const box = await locator.boundingBox()
    await page.mouse.move(box.x + box.width * fx, box.y + box.height * fy)
    await page.mouse.move(box.x + box.width * fx + 1, box.y + box.height * fy + 1)
  }
  // The movements are eased: wait for them to settle rather than for a fixed time.
  await over(card, 0.1, 0.1)
  const tilted = await until(async () => {
    const m = await moved()
    return /^matrix3d\(/.test(m.card) && m
  }, 3000)
  check('motion: the card under a mouse tilts in 3D', tilted, JSON.stringify(tilted))
  await over(button, 0.95, 0.5)
  const pulled = await until(async () => {
    const m = await moved()
    return !still(m.button) && parseFloat(m.button) > 2 && m.card === 'none' && m
  }, 3000)
  check('motion: a button leans toward the pointer and the card it left settles', pulled, JSON.stringify(await moved()))
  await page.mouse.move(720, 880)
  await page.mouse.move(721, 881)
  const away = await until(async () => {
    const m = await moved()
    return still(m.button) && m.card === 'none' && m
  }, 3000)
  check('motion: away from them nothing stays moved', away, JSON.stringify(await moved()))

  await page.emulateMedia({ reducedMotion: 'reduce' })
  await over(card, 0.1, 0.1)
  await page.waitForTimeout(600)
  const cardStill = (await moved()).card
  await over(button, 0.95, 0.5)
  await page.waitForTimeout(600)
  const buttonStill = (await moved()).button
  check('motion: under reduced motion neither the card nor the button moves', cardStill === 'none' && still(buttonStill), `${cardStill} ${buttonStill}`)
  check('motion: no page error', page.errors.length === 0, page.errors.join(' | '))
  await page.close()
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: before })
}

async function allPages(context, bridge) {
  for (const size of SIZES) {
    for (const [path, title] of PAGES) {
      const page = await context.newPage()
      await page.setViewportSize(size)
      await page.emulateMedia({ reducedMotion: 'reduce' })
      await page.goto(address(bridge, path))
      const h1 = page.getByRole('heading', { level: 1 })
      await h1.first().waitFor({ timeout: TIMEOUT })
      const text = (await h1.first().innerText()).replace(/\s+/g, ' ').trim()
      if (title) check(`${path} at ${sizeName(size)}: titled "${title}"`, text === title, text)
      await audit(page, `${path} at ${sizeName(size)}`)
      await page.close()
    }
  }
}

async function update(context) {
  const notes = '## Nouveautés\n- Rappels plus précis\n'
  const server = await startServer(releasesWith('1.4.0', notes))
  const bridge = await startBridgeOn(server, { clock: '2026-03-10T09:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  const offer = await must(bridge, 'check_update')
  check('update: remdex-server offers 1.4.0 to the core', offer?.version === '1.4.0', JSON.stringify(offer))

  const page = await openPage(context, bridge, '/', { size: WIDE })
  const banner = page.getByRole('region', { name: 'Mise à jour' })
  const shown = await shows(banner, TIMEOUT)
  check('update: the banner names the version', shown && (await banner.innerText()).replace(/\s+/g, ' ').includes('Remdex 1.4.0 est disponible'))
  await banner.getByRole('button', { name: 'Voir les nouveautés' }).click()
  const lines = await banner.locator('.update__notes p').allInnerTexts()
  check('update: the notes show a heading and a bullet', JSON.stringify(lines) === '["Nouveautés","• Rappels plus précis"]', JSON.stringify(lines))
  check('update: the toggle reads "Masquer les nouveautés" once open', await banner.getByRole('button', { name: 'Masquer les nouveautés' }).isVisible())
  await screenshot(page, 'frame-update-1440x900')
  await audit(page, 'update banner')

  // The placeholder package cannot pass the signature check: the error shows under the banner.
  await banner.getByRole('button', { name: 'Mettre à jour' }).click()
  const error = banner.getByRole('alert')
  const failed = await shows(error, 30_000)
  check('update: a failed installation shows its error in the banner, which offers "Mettre à jour" again', failed && (await error.innerText()).trim() !== '' && (await banner.getByRole('button', { name: 'Mettre à jour' }).isVisible()), failed ? await error.innerText() : 'no error shown')

  await banner.getByRole('button', { name: 'Plus tard' }).click()
  check('update: "Plus tard" hides the banner', (await banner.count()) === 0)
  await page.getByRole('link', { name: 'Budget' }).click()
  await page.getByRole('heading', { level: 1 }).waitFor()
  check('update: it stays hidden for that version during the page’s life', (await banner.count()) === 0)
  await page.reload()
  check('update: a reload shows it again', await shows(banner, TIMEOUT))
  await page.close()
}

// Every layer that covers the page keeps the focus while it stands, leaves the page behind inert,
// and gives the focus back to the control it came from, whether it is left by Escape or by a button.
async function layers(context, bridge) {
  // The first run, over a page whose side bar Tab used to reach.
  const fresh = await startBridge({ clock: '2026-03-10T09:00:00' })
  let page = await openPage(context, fresh, '/', { size: WIDE })
  const welcome = page.getByRole('dialog', { name: 'Bienvenue' })
  await welcome.waitFor({ timeout: TIMEOUT })
  const before = page.url()
  let left = await tabsStayIn(page, welcome)
  left ||= await tabsStayIn(page, welcome, { key: 'Shift+Tab' })
  check('layers at 1440: Tab and Shift+Tab stay in the first run', left === '', left)
  check('layers at 1440: the page behind the first run is inert', await pageBehindInert(page))
  await page.keyboard.press('Enter')
  check('layers at 1440: Enter in the first run never changes the page under it', page.url() === before, page.url())
  await page.close()

  // The sharing prompt is a layer of its own (checked with the first run); it is put back afterwards.
  const prompt = (await must(bridge, 'get_snapshot')).settings.share_prompt_next ?? ''
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  for (const size of [...SIZES, { width: 390, height: 844 }]) {
    const at = sizeName(size)
    page = await openPage(context, bridge, '/', { size })
    const opener = page.getByRole(size === WIDE ? 'complementary' : 'navigation', { name: size === WIDE ? undefined : 'Menu principal' })
    if (size === WIDE) {
      // The feedback dialog from the side bar: kept in, then back on its button.
      const ask = page.getByRole('button', { name: 'Donner mon avis' })
      await ask.focus()
      await page.keyboard.press('Enter')
      const dialog = page.getByRole('dialog', { name: /^Que pensez-vous/ })
      await dialog.waitFor({ timeout: TIMEOUT })
      await settled(dialog)
      left = await tabsStayIn(page, dialog)
      check(`layers at ${at}: Tab stays in the feedback dialog`, left === '', left)
      check(`layers at ${at}: the page behind the feedback dialog is inert`, await pageBehindInert(page))
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'detached', timeout: TIMEOUT }).catch(() => {})
      check(`layers at ${at}: closing the feedback dialog gives the focus back to "Donner mon avis"`, await until(() => holdsFocus(ask), 2000), await focusIs(page))
    } else {
      // The "Plus" sheet, then the feedback dialog it opens: the focus comes back to "Plus".
      const more = opener.getByRole('button', { name: 'Plus' })
      await more.focus()
      await page.keyboard.press('Enter')
      const sheet = page.getByRole('dialog', { name: 'Remdex' })
      await sheet.waitFor({ timeout: TIMEOUT })
      await settled(sheet)
      left = await tabsStayIn(page, sheet)
      check(`layers at ${at}: Tab stays in the "Plus" sheet`, left === '', left)
      check(`layers at ${at}: the page behind the "Plus" sheet is inert`, await pageBehindInert(page))
      await sheet.getByRole('button', { name: 'Suggérer une idée' }).focus()
      await page.keyboard.press('Enter')
      const dialog = page.getByRole('dialog', { name: 'Une idée pour Remdex ?' })
      await dialog.waitFor({ timeout: TIMEOUT })
      await settled(dialog)
      left = await tabsStayIn(page, dialog)
      check(`layers at ${at}: Tab stays in the feedback dialog opened from "Plus"`, left === '', left)
      await dialog.getByRole('button', { name: 'Annuler' }).click()
      await dialog.waitFor({ state: 'detached', timeout: TIMEOUT }).catch(() => {})
      check(`layers at ${at}: closing it gives the focus back to "Plus"`, await until(() => holdsFocus(more), 2000), await focusIs(page))
    }

    // The reset dialog of the settings.
    await go(page, '/reglages')
    const reset = page.getByRole('button', { name: 'Tout remettre à zéro' })
    await reset.waitFor({ timeout: TIMEOUT })
    await reset.focus()
    await page.keyboard.press('Enter')
    const dialog = page.getByRole('dialog', { name: 'Tout remettre à zéro ?' })
    await dialog.waitFor({ timeout: TIMEOUT })
    await settled(dialog)
    left = await tabsStayIn(page, dialog)
    check(`layers at ${at}: Tab stays in the reset dialog`, left === '', left)
    check(`layers at ${at}: the page behind the reset dialog is inert`, await pageBehindInert(page))
    await dialog.getByRole('button', { name: 'Annuler' }).click()
    await dialog.waitFor({ state: 'detached', timeout: TIMEOUT }).catch(() => {})
    check(`layers at ${at}: closing the reset dialog gives the focus back to "Tout remettre à zéro"`, await until(() => holdsFocus(reset), 2000), await focusIs(page))
    check(`layers at ${at}: the page is live again once the layer is gone`, !(await pageBehindInert(page)))
    await page.close()
  }
  // The confirmation of leaving a household.
  const home = await startBridge({ clock: '2026-03-10T09:00:00' })
  await must(home, 'set_setting', { key: 'onboarded', value: '1' })
  await testControl(home, 'POST', '/test/folder-choice', { path: tempDir('remdex-ui-household-') })
  await must(home, 'household_choose')
  page = await openPage(context, home, '/reglages#foyer', { size: NARROW })
  const leave = page.locator('#foyer').getByRole('button', { name: 'Quitter le foyer' })
  await leave.waitFor({ timeout: TIMEOUT })
  await leave.focus()
  await page.keyboard.press('Enter')
  const confirm = page.getByRole('alertdialog', { name: 'Quitter le foyer' })
  await confirm.waitFor({ timeout: TIMEOUT })
  await settled(confirm)
  left = await tabsStayIn(page, confirm)
  check('layers at 800x1000: Tab stays in the confirmation', left === '', left)
  check('layers at 800x1000: the page behind the confirmation is inert', await pageBehindInert(page))
  await page.keyboard.press('Escape')
  await confirm.waitFor({ state: 'detached', timeout: TIMEOUT }).catch(() => {})
  check('layers at 800x1000: closing it gives the focus back to "Quitter le foyer"', await until(() => holdsFocus(leave), 2000), await focusIs(page))
  await page.close()

  // The theme manager of the agenda: named controls, Tab kept in, audited at both widths.
  for (const size of SIZES) {
    const at = sizeName(size)
    page = await openPage(context, bridge, '/agenda', { size })
    const open = page.getByRole('main').getByRole('button', { name: /^(Créer un thème|Mes thèmes)$/ })
    await open.first().waitFor({ timeout: TIMEOUT })
    await open.first().focus()
    await page.keyboard.press('Enter')
    const manager = page.getByRole('dialog', { name: 'Mes thèmes' })
    await manager.waitFor({ timeout: TIMEOUT })
    if (await manager.getByRole('textbox', { name: 'Nom du thème' }).isVisible()) {
      await manager.getByRole('textbox', { name: 'Nom du thème' }).fill('Sport')
      await manager.getByRole('button', { name: 'Créer le thème' }).click()
    }
    const edit = manager.getByRole('button', { name: 'Modifier le thème Sport' })
    check(`themes at ${at}: "Modifier" and "Supprimer" say which theme`, (await shows(edit)) && (await manager.getByRole('button', { name: 'Supprimer le thème Sport' }).count()) === 1)
    await edit.click()
    check(
      `themes at ${at}: swatches and icons are named in words`,
      (await manager.getByRole('radio', { name: 'Vert menthe' }).count()) === 1 && (await manager.getByRole('radio', { name: 'Palmier' }).count()) === 1 && (await manager.getByRole('radio', { name: 'TreePalm' }).count()) === 0,
    )
    await audit(page, `theme manager at ${at}`)
    await screenshot(page, `themes-${at}`)
    left = await tabsStayIn(page, manager)
    check(`themes at ${at}: Tab stays in the theme manager`, left === '', left)
    await page.keyboard.press('Escape')
    await manager.waitFor({ state: 'detached', timeout: TIMEOUT }).catch(() => {})
    await page.close()
  }
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: prompt })
}

export async function run(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await seed(bridge, [
    { kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: '2026-03-04' },
    { kind: 'passeport', title: 'Passeport', category: 'papiers', dueDate: '2026-03-17', amount: 75 },
    { kind: 'abonnement', title: 'Netflix', category: 'abonnements', dueDate: '2026-03-12', recurrenceMonths: 1, amount: 13.99 },
    { kind: 'chaudiere-gaz', title: 'Entretien chaudière', category: 'maison', dueDate: '2026-06-20' },
    { kind: 'vacances', title: 'Vacances', category: 'agenda', dueDate: '2026-03-09', endDate: '2026-03-15' },
  ])
  const first = (await must(bridge, 'get_snapshot')).deadlines.find((d) => d.title === 'Contrôle technique')
  await must(bridge, 'complete_deadline', { id: first.id })
  await seed(bridge, [{ kind: 'ct', title: 'Contrôle technique 2', category: 'vehicule', dueDate: '2026-03-04' }])
  await wide(context, bridge)
  await narrow(context, bridge)
  await layers(context, bridge)
  await splash(context, bridge)
  await pointerMovements(context, bridge)
  await allPages(context, bridge)
  await update(context)
}
