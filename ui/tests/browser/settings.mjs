// The settings page against the devbridge: the name, the hour chips, the language, the anchors,
// the online feed against remdex-server with its QR code decoded, the household, backup and restore,
// the reset dialog, and an accessibility audit of the page and its layers. Restores go through the
// system's file chooser (/test/file-choice), a large one with its progress bar.
import { closeSync, mkdirSync, openSync, readFileSync, writeSync } from 'node:fs'
import { join } from 'node:path'
import jsQR from 'jsqr'
import { check, must, screenshot, snapshot, startBridge, tempDir, testControl, TIMEOUT, until } from './helpers.mjs'
import { address, audit, NARROW, openPage, seed, shows, sizeName, SIZES, startBridgeOn, WIDE } from './pagekit.mjs'
import { startBridgeAs, startServerWithData, toast } from './settingsKit.mjs'

const soon = (days) => {
  const d = new Date(Date.UTC(2026, 2, 10 + days))
  return d.toISOString().slice(0, 10)
}

// Past the first run, and the sharing prompt not due: it would cover the page's lower buttons.
async function ready(bridge) {
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
}

async function basics(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await ready(bridge)
  await must(bridge, 'set_setting', { key: 'user_name', value: 'Ana' })
  const page = await openPage(context, bridge, '/reglages', { size: WIDE })
  check('settings: titled "Réglages"', (await page.getByRole('heading', { level: 1 }).innerText()).trim() === 'Réglages')

  // A first name of spaces is stored empty and thanked without a body.
  const field = page.getByRole('textbox', { name: 'Votre prénom' })
  await field.fill('   ')
  await page.getByRole('button', { name: 'Enregistrer' }).click()
  const noted = toast(page, 'C’est noté')
  const shown = await shows(noted)
  const stored = (await snapshot(bridge)).settings.user_name
  check('settings: a name of spaces stores the empty text and shows "C’est noté" without body', shown && stored === '' && (await noted.locator('.toast__body').count()) === 0, `stored ${JSON.stringify(stored)}`)
  await field.fill(' Zoé ')
  await field.press('Enter')
  check('settings: Enter saves the trimmed name and greets it', await shows(toast(page, 'C’est noté').filter({ hasText: 'Enchanté, Zoé.' })))
  check('settings: …stored trimmed', (await snapshot(bridge)).settings.user_name === 'Zoé')

  // Hour chips.
  const hours = page.getByRole('group', { name: 'Heure des rappels' })
  check('settings: 9 h is lit when notify_hour is missing', (await hours.getByRole('button', { name: '9 h' }).getAttribute('aria-pressed')) === 'true')
  await hours.getByRole('button', { name: '14 h' }).click()
  // The chip lights once the page has the write's answer, which may come after the store has it.
  const hour = await until(async () =>
    (await snapshot(bridge)).settings.notify_hour === '14' && (await hours.getByRole('button', { name: '14 h' }).getAttribute('aria-pressed')) === 'true' ? '14' : null,
  )
  check('settings: the 14 h chip writes notify_hour "14" and lights up', hour === '14')

  // Switches.
  const alerts = page.getByRole('switch', { name: 'Alertes à l’écran' })
  check('settings: alerts switch on when the setting is missing', (await alerts.getAttribute('aria-checked')) === 'true')
  await alerts.click()
  // The store learns of the write after the core has stored it: wait for both, as long as for any page step.
  const alertsStored = await until(async () => (await snapshot(bridge)).settings.notifications === '0', TIMEOUT)
  const alertsShown = await until(async () => (await alerts.getAttribute('aria-checked')) === 'false', TIMEOUT)
  check('settings: switching alerts off writes notifications "0"', !!alertsStored && !!alertsShown, `stored ${alertsStored} shown ${alertsShown}`)
  // The core may set the start at login itself on a first start; the page reads it when it opens.
  const before = (await testControl(bridge, 'GET', '/test/platform')).autostart
  await page.reload()
  const autostart = page.getByRole('switch', { name: 'Démarrer avec l’ordinateur' })
  await autostart.waitFor()
  check('settings: the start switch shows the platform’s start at login', (await until(async () => (await autostart.getAttribute('aria-checked')) === String(before))) === true)
  await autostart.click()
  // A busy computer can take a while to write the start entry: wait as long as for any page step.
  const after = await until(async () => (await testControl(bridge, 'GET', '/test/platform')).autostart !== before, TIMEOUT)
  check('settings: the start switch reflects and flips the platform’s start at login', !!after && (await until(async () => (await autostart.getAttribute('aria-checked')) === String(!before), TIMEOUT)) === true)

  // The version line names Linux.
  const kind = (await must(bridge, 'app_info')).installKind
  const want = `Remdex 1.3.0 · ${kind === 'portable' ? 'Linux (portable)' : 'Linux'}`
  const version = (await page.locator('.version__line').innerText()).replace(/\s+/g, ' ')
  check(`settings: the version line reads "${want}" for an install of kind ${kind}`, version === want, version)

  // Cancelled folder choice: no toast.
  await testControl(bridge, 'POST', '/test/folder-choice', { path: null })
  await page.getByRole('button', { name: 'Choisir le dossier partagé' }).click()
  await page.waitForTimeout(1200)
  check('settings: a cancelled folder choice shows no toast', (await page.locator('.toast').count()) === 0 || !(await page.locator('.toast').allInnerTexts()).some((x) => /Dossier|Foyer/.test(x)))

  for (const size of SIZES) {
    await page.setViewportSize(size)
    await page.evaluate(() => window.scrollTo(0, 0))
    await screenshot(page, `settings-${sizeName(size)}`)
    await audit(page, `settings page at ${sizeName(size)}`)
  }
  check('settings: no page error', page.errors.length === 0, page.errors.join(' | '))

  // Language chips reload the page in that language.
  await page.setViewportSize(WIDE)
  for (const [label, id, title] of [['English', 'en', 'Settings'], ['Nederlands', 'nl', 'Instellingen'], ['Français', 'fr', 'Réglages']]) {
    await page.getByRole('button', { name: label, exact: true }).click()
    const h1 = page.getByRole('heading', { level: 1 })
    const text = await until(async () => {
      const v = (await h1.innerText({ timeout: 1000 }).catch(() => '')).trim()
      return v === title ? v : null
    }, TIMEOUT)
    const lang = (await snapshot(bridge)).settings.lang
    const seen = await h1.allInnerTexts()
    if (text !== title) await screenshot(page, `settings-lang-${id}-failed`)
    check(`settings: "${label}" reloads the page in ${id} (${title}) and stores lang`, text === title && lang === id, `${seen.join(' | ')} / ${lang} / ${page.url()}`)
  }
  await page.close()

  // Open notification settings goes through the platform.
  await must(bridge, 'open_notification_settings').catch((e) => check('settings: open_notification_settings known', false, e.message))
  check('settings: open_notification_settings reaches the platform', (await testControl(bridge, 'GET', '/test/platform')).opened.includes('notification-settings'))
}

async function anchor(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await ready(bridge)
  const page = await context.newPage()
  await page.setViewportSize(NARROW)
  await page.emulateMedia({ reducedMotion: 'reduce' })
  // When the page first shows its title, and when it first scrolls.
  await page.addInitScript(() => {
    const w = window
    addEventListener('scroll', () => (w.__scrolledAt ??= performance.now()), { passive: true })
    new MutationObserver(() => {
      if (document.querySelector('h1')) w.__titledAt ??= performance.now()
    }).observe(document, { childList: true, subtree: true })
  })
  await page.goto(address(bridge, '/reglages#foyer'))
  const top = await until(async () => {
    const y = await page.evaluate(() => document.getElementById('foyer')?.getBoundingClientRect().top ?? 9999)
    return Math.abs(y) < 60 ? y : null
  }, 4000)
  const waited = await page.evaluate(() => window.__scrolledAt - window.__titledAt)
  check('settings: /reglages#foyer waits about 600 ms, then scrolls to the household card', waited >= 500 && top !== null, `waited ${waited}, top ${top}`)
  await page.close()
}

async function feed(context) {
  const server = await startServerWithData()
  const bridge = await startBridgeOn(server.url, { clock: '2026-03-10T09:00:00' })
  await ready(bridge)
  await seed(bridge, [{ kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: soon(20) }])
  const page = await openPage(context, bridge, '/reglages#agenda', { size: WIDE })
  const card = page.locator('#agenda')
  const enable = card.getByRole('button', { name: 'Activer l’abonnement' })
  await enable.waitFor()
  check('settings: the feed cannot be enabled while the consent box is unchecked', await enable.isDisabled())
  await page.waitForTimeout(900)
  await screenshot(page, 'settings-feed-off-1440x900')
  await card.getByRole('checkbox').check()
  check('settings: checking the box makes it usable', await enable.isEnabled())
  await enable.click()
  const qr = card.getByRole('img', { name: 'QR code de l’abonnement' })
  const appeared = await shows(qr, TIMEOUT)
  check('settings: after enabling, the QR code appears without a reload', appeared && (await shows(toast(page, 'Abonnement activé ✦'))))
  const status = await must(bridge, 'calendar_status')
  const token = /calendar\/([0-9a-f]{32})/.exec(status.url ?? '')?.[1]
  if (appeared) {
    const pixels = await qr.evaluate(async (img) => {
      const c = document.createElement('canvas')
      c.width = c.height = 400
      const g = c.getContext('2d')
      g.fillStyle = '#f3e6c4'
      g.fillRect(0, 0, 400, 400)
      g.drawImage(img, 40, 40, 320, 320)
      return Array.from(g.getImageData(0, 0, 400, 400).data)
    })
    const code = jsQR(Uint8ClampedArray.from(pixels), 400, 400)
    const want = `${server.url}/agenda/${token}?lang=fr`
    check('settings: the drawn QR code decodes to the phone page of the feed', code?.data === want, `${code?.data} vs ${want}`)
    const res = await fetch(code?.data ?? want)
    check('settings: remdex-server answers that phone page', res.status === 200)
  }
  await page.waitForTimeout(400)
  await screenshot(page, 'settings-feed-on-1440x900')
  await audit(page, 'settings page with the feed on')

  await card.getByRole('button', { name: 'Désactiver et effacer l’agenda en ligne' }).click()
  const confirm = page.getByRole('alertdialog')
  await confirm.getByRole('button', { name: 'Désactiver' }).click()
  check('settings: disabling removes the QR code and unchecks the consent', (await shows(card.getByRole('button', { name: 'Activer l’abonnement' }))) && !(await card.getByRole('checkbox').isChecked()))
  const off = toast(page, 'Abonnement désactivé')
  const body = (await shows(off)) ? await off.locator('.toast__body').innerText() : ''
  check('settings: the disabling toast names the server', body.includes(new URL(server.url).host), body)
  await page.close()
}

// Shared calendars of chosen themes: created, shown with their QR code, renamed with another
// theme, read back from the server, stopped; at each width and in each language.
async function sharedFeeds(context) {
  const server = await startServerWithData()
  const bridge = await startBridgeOn(server.url, { clock: '2026-03-10T09:00:00' })
  await ready(bridge)
  const themes = [
    { id: 'garde-1', name: 'Garde des enfants', color: '#7fc8a9', icon: 'Users' },
    { id: 'ecole-1', name: 'École', color: '#8aa9e6', icon: 'School' },
    { id: 'impots-1', name: 'Impôts', color: '#ef8f8f', icon: 'Briefcase' },
  ]
  await must(bridge, 'set_setting', { key: 'themes', value: JSON.stringify(themes) })
  await seed(bridge, [
    { kind: 'garde', title: 'Léo chez moi', category: 'agenda', dueDate: soon(3), repeatWeeks: 2, theme: 'garde-1', notes: 'Code du portail 1234' },
    { kind: 'rdv', title: 'Réunion de parents', category: 'agenda', dueDate: soon(5), theme: 'ecole-1' },
    { kind: 'impots', title: 'Déclaration d’impôts', category: 'impots', dueDate: soon(40), theme: 'impots-1', amount: 1200 },
  ])
  const page = await openPage(context, bridge, '/reglages#agenda', { size: WIDE })
  const part = page.getByRole('region', { name: 'Partager des thèmes' })
  await part.getByRole('button', { name: 'Nouveau calendrier partagé' }).click()
  const create = part.getByRole('button', { name: 'Créer le calendrier partagé' })
  check('shared: the calendar cannot be created without a name and a theme', await create.isDisabled())
  await part.getByRole('textbox', { name: 'Nom du calendrier' }).fill('Pour Thomas')
  await part.getByRole('group', { name: 'Thèmes partagés' }).getByRole('button', { name: 'Garde des enfants' }).click()
  await audit(page, 'settings with the shared calendar form open')
  await part.scrollIntoViewIfNeeded()
  await screenshot(page, 'settings-shared-form-1440x900')
  await create.click()
  const item = part.getByRole('listitem', { name: 'Pour Thomas' })
  check('shared: creating shows the calendar and its toast', (await shows(item, TIMEOUT)) && (await shows(toast(page, 'Calendrier partagé créé ✦'))))
  const [feed] = await must(bridge, 'shared_feeds')
  const main = await must(bridge, 'calendar_status')
  check('shared: its own address, published at once', !!feed && feed.url !== main.url && feed.lastUpload === '2026-03-10T09:00:00', JSON.stringify(feed))
  const read = async () => (await fetch(feed.url)).text()
  let published = await read()
  check('shared: the published calendar holds its theme only, never the notes', published.includes('SUMMARY:Léo chez moi') && !published.includes('Réunion') && !published.includes('impôts') && !published.includes('1234'), published)
  const qr = item.getByRole('img', { name: 'QR code de « Pour Thomas »' })
  if (await shows(qr)) {
    const pixels = await qr.evaluate(async (img) => {
      const c = document.createElement('canvas')
      c.width = c.height = 400
      const g = c.getContext('2d')
      g.fillStyle = '#f3e6c4'
      g.fillRect(0, 0, 400, 400)
      g.drawImage(img, 40, 40, 320, 320)
      return Array.from(g.getImageData(0, 0, 400, 400).data)
    })
    const code = jsQR(Uint8ClampedArray.from(pixels), 400, 400)
    const token = /calendar\/([0-9a-f]{32})/.exec(feed.url)?.[1]
    check('shared: its QR code leads to the phone page of its own address', code?.data === `${server.url}/agenda/${token}?lang=fr`, code?.data)
  } else check('shared: its QR code shows', false)
  check('shared: the item tells its last publication', (await item.getByText('Mis à jour le').count()) === 1)
  await page.waitForTimeout(500)
  await audit(page, 'settings with a shared calendar')
  await item.scrollIntoViewIfNeeded()
  await screenshot(page, 'settings-shared-1440x900')

  // Renamed, with a second theme.
  await item.getByRole('button', { name: 'Modifier' }).click()
  const name = part.getByRole('textbox', { name: 'Nom du calendrier' })
  await name.fill('Pour Thomas et Julie')
  await part.getByRole('group', { name: 'Thèmes partagés' }).getByRole('button', { name: 'École' }).click()
  await part.getByRole('button', { name: 'Enregistrer' }).click()
  const renamed = part.getByRole('listitem', { name: 'Pour Thomas et Julie' })
  check('shared: renaming shows the new name and both themes', (await shows(renamed, TIMEOUT)) && (await renamed.getByText('Garde des enfants · École').count()) === 1)
  published = await read()
  check('shared: the change is published at once', published.includes('X-WR-CALNAME:Pour Thomas et Julie') && published.includes('SUMMARY:Réunion de parents'), published)

  // Narrower widths and the other languages.
  for (const [lang, size, label] of [['fr', NARROW, 'fr'], ['en', NARROW, 'en'], ['nl', { width: 390, height: 844 }, 'nl']]) {
    await must(bridge, 'set_setting', { key: 'lang', value: lang })
    await page.setViewportSize(size)
    await page.reload()
    const region = page.locator('#agenda .shared-feeds')
    await region.waitFor({ timeout: TIMEOUT })
    await page.waitForTimeout(1200) // past the page's own scroll to its anchor
    await region.evaluate((el) => el.scrollIntoView({ block: 'start' }))
    await page.waitForTimeout(300)
    await screenshot(page, `settings-shared-${label}-${sizeName(size)}`)
  }
  const dutch = await page.locator('#agenda .shared-feeds h3').innerText()
  check('shared: the part is titled in Dutch', dutch.trim() === 'Thema\'s delen', dutch)
  await must(bridge, 'set_setting', { key: 'lang', value: 'fr' })
  await page.setViewportSize(WIDE)
  await page.reload()

  // Stopped: deleted on the server.
  const again = page.getByRole('region', { name: 'Partager des thèmes' }).getByRole('listitem', { name: 'Pour Thomas et Julie' })
  await again.getByRole('button', { name: 'Arrêter le partage' }).click()
  await page.getByRole('alertdialog').getByRole('button', { name: 'Arrêter le partage' }).click()
  check('shared: stopping removes it and says so', (await shows(toast(page, 'Partage arrêté'))) && (await again.count()) === 0)
  check('shared: its address is gone from the server', (await fetch(feed.url)).status === 404)
  await page.close()
}

async function household(context) {
  const folder = join(tempDir('remdex-ui-household-'), 'Cloud', 'Famille', 'Remdex')
  mkdirSync(folder, { recursive: true })
  const a = await startBridgeAs('salon', { clock: '2026-03-10T09:00:00' })
  const b = await startBridgeAs('bureau', { clock: '2026-03-10T09:00:00' })
  for (const x of [a, b]) await ready(x)
  const [one, two] = await seed(a, [
    { kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: soon(20) },
    { kind: 'eid', title: 'Carte d’identité', category: 'papiers', dueDate: soon(40) },
  ])
  await testControl(a, 'POST', '/test/folder-choice', { path: folder })
  await must(a, 'household_choose')
  await testControl(b, 'POST', '/test/folder-choice', { path: folder })
  await must(b, 'household_choose')
  await must(b, 'household_sync_now')
  // B adds one and changes both: A receives 1 added and 2 updated.
  const items = (await snapshot(b)).deadlines
  // Later changes win: B's edits happen an hour after A's.
  await testControl(b, 'POST', '/test/clock', { now: '2026-03-10T10:00:00' })
  await seed(b, [{ kind: 'impots', title: 'Impôts', category: 'finances', dueDate: soon(60) }])
  for (const d of items) await must(b, 'save_deadline', { input: { ...d, title: `${d.title} (modifié)`, reminders: [7, 1] } })
  await must(b, 'household_sync_now')

  const page = await openPage(context, a, '/reglages#foyer', { size: WIDE })
  const card = page.locator('#foyer')
  const short = await card.locator('.folder__path').innerText()
  check('settings: the household folder is shown short with the full path as tooltip', short === '…/Cloud/Famille/Remdex' && (await card.locator('.folder__path').getAttribute('title')) === folder, short)
  await card.getByRole('button', { name: 'Synchroniser' }).click()
  const t3 = toast(page, '3 changements reçus')
  check('settings: a sync of 1 added and 2 updated is announced as "3 changements reçus"', await shows(t3, TIMEOUT), (await page.locator('.toast').allInnerTexts()).join(' | '))
  await page.waitForTimeout(800)
  await screenshot(page, 'settings-household-1440x900')
  await card.getByRole('button', { name: 'Quitter le foyer' }).click()
  await page.getByRole('alertdialog').getByRole('button', { name: 'Quitter le foyer' }).click()
  check('settings: leaving shows its toast and the chooser again', (await shows(toast(page, 'Vous avez quitté le foyer'))) && (await shows(card.getByRole('button', { name: 'Choisir le dossier partagé' }))))
  void one
  void two
  await page.close()
}

const PHONE = { width: 390, height: 844 }

// A backup of `n` deadlines, each with one document of nearly 20 MiB (zeros), written piece by piece.
function writeLargeBackup(file, n) {
  const document = 'A'.repeat(4 * 6990506)
  const fd = openSync(file, 'w')
  writeSync(fd, '{"app":"remdex","version":1,"exportedAt":"2026-03-10T09:00:00","deadlines":[')
  for (let i = 1; i <= n; i++) {
    writeSync(fd, `${i > 1 ? ',' : ''}{"attachments":[{"name":"scan ${i}.pdf","data":"data:application/pdf;base64,`)
    writeSync(fd, document)
    writeSync(fd, `"}],"kind":"autre","title":"Dossier ${i}","category":"divers","dueDate":"2026-06-01","reminders":[7],"status":"active"}`)
  }
  writeSync(fd, ']}')
  closeSync(fd)
}

async function backupAndReset(context) {
  const source = await startBridge({ clock: '2026-03-10T09:00:00' })
  await seed(source, [{ kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: soon(20) }])
  const file = await must(source, 'export_backup')
  const text = readFileSync(file, 'utf8')
  const dir = tempDir('remdex-ui-backup-')
  const copy = join(dir, 'sauvegarde.json')
  ;(await import('node:fs')).writeFileSync(copy, text)

  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await ready(bridge)
  const page = await openPage(context, bridge, '/reglages', { size: WIDE })
  const input = page.locator('input[data-restore]')
  check('settings: the offline preview’s file input accepts JSON only', (await input.getAttribute('accept')) === 'application/json,.json')
  const restoreButton = page.getByRole('button', { name: 'Restaurer' })
  const backupButton = page.getByRole('button', { name: 'Créer une sauvegarde' })

  // In the window the system's chooser picks the file and the core reads it: closing it says nothing.
  await testControl(bridge, 'POST', '/test/file-choice', { path: null })
  await restoreButton.click()
  await page.waitForTimeout(600)
  check('settings: closing the file chooser shows no toast', (await page.locator('.toast').count()) === 0)
  await testControl(bridge, 'POST', '/test/file-choice', { path: copy })
  await restoreButton.click()
  const restored = toast(page, 'Sauvegarde restaurée')
  const ok = await shows(restored, TIMEOUT)
  check('settings: restoring a backup of one deadline says "1 échéance récupérée."', ok && (await restored.locator('.toast__body').innerText()) === '1 échéance récupérée.')
  check('settings: …the item is there', (await snapshot(bridge)).deadlines.length === 1)
  const broken = join(dir, 'broken.json')
  ;(await import('node:fs')).writeFileSync(broken, '{"nope":')
  await testControl(bridge, 'POST', '/test/file-choice', { path: broken })
  await restoreButton.click()
  check('settings: a broken file shows "Restauration impossible"', await shows(toast(page, 'Restauration impossible').filter({ hasText: 'Ce fichier n\'est pas une sauvegarde Remdex' }), TIMEOUT))

  await page.getByRole('button', { name: 'Créer une sauvegarde' }).click()
  check('settings: "Créer une sauvegarde" shows the written path', await shows(toast(page, 'Sauvegarde créée')))

  // Reset dialog.
  for (const size of SIZES) {
    await page.setViewportSize(size)
    await page.getByRole('button', { name: 'Tout remettre à zéro' }).click()
    const dialog = page.getByRole('dialog', { name: 'Tout remettre à zéro ?' })
    await dialog.waitFor()
    const erase = dialog.getByRole('button', { name: 'Tout effacer' })
    const lines = await dialog.locator('li').allInnerTexts()
    check(`reset at ${sizeName(size)}: starts unchecked, "Tout effacer" unusable, one item and one entry named`, (await erase.isDisabled()) && !(await dialog.getByRole('checkbox').isChecked()) && lines[0] === 'votre échéance en cours et sa photo', lines.join(' | '))
    await dialog.getByRole('checkbox').check()
    check(`reset at ${sizeName(size)}: the box makes it usable`, await erase.isEnabled())
    await page.waitForTimeout(300)
    await screenshot(page, `settings-reset-${sizeName(size)}`)
    await audit(page, `reset dialog at ${sizeName(size)}`)
    await dialog.getByRole('button', { name: 'Annuler' }).click()
  }
  await page.getByRole('button', { name: 'Tout remettre à zéro' }).click()
  const dialog = page.getByRole('dialog', { name: 'Tout remettre à zéro ?' })
  check('reset: it opens unchecked again', !(await dialog.getByRole('checkbox').isChecked()))
  await dialog.getByRole('button', { name: 'Créer une sauvegarde' }).click()
  check('reset: its backup button is replaced by the path', await shows(dialog.getByText(/^Sauvegarde créée : /)))
  await dialog.getByRole('checkbox').check()
  await dialog.getByRole('button', { name: 'Tout effacer' }).click()
  const done = await shows(toast(page, 'Remdex a été remis à zéro'), TIMEOUT)
  const snap = await snapshot(bridge)
  check('reset: everything is erased, the page goes home with its toast', done && snap.deadlines.length === 0 && new URL(page.url()).pathname === '/', page.url())
  await page.close()
}

// A large backup restored in the window: a bar follows the core's progress and both buttons
// wait for the end.
async function largeRestore(context) {
  const dir = tempDir('remdex-ui-large-')
  // Written before the bridge starts: seconds of writing would outlast its kept-alive connections.
  const large = join(dir, 'large.json')
  writeLargeBackup(large, 12)
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await ready(bridge)
  const page = await openPage(context, bridge, '/reglages', { size: WIDE })
  const restoreButton = page.getByRole('button', { name: 'Restaurer' })
  const backupButton = page.getByRole('button', { name: 'Créer une sauvegarde' })
  await testControl(bridge, 'POST', '/test/file-choice', { path: large })
  await restoreButton.click()
  const bar = page.locator('[data-backup-progress]')
  const barShown = await shows(bar, TIMEOUT)
  check('settings: a restore shows its progress bar and disables both buttons', barShown && (await restoreButton.isDisabled()) && (await backupButton.isDisabled()))
  if (barShown) {
    await bar.scrollIntoViewIfNeeded()
    for (const size of [...SIZES, PHONE]) {
      await page.setViewportSize(size)
      await bar.scrollIntoViewIfNeeded().catch(() => {})
      await screenshot(page, `settings-backup-progress-${sizeName(size)}`)
    }
    await audit(page, 'data card with its progress bar')
    await page.setViewportSize(WIDE)
  }
  const largeDone = toast(page, 'Sauvegarde restaurée').filter({ hasText: '12 échéances récupérées.' })
  check('settings: …the large backup comes back whole', await shows(largeDone, 180000))
  check('settings: …then the bar goes and the buttons come back', (await bar.count()) === 0 && (await restoreButton.isEnabled()) && (await backupButton.isEnabled()))
  check('settings: …its documents are stored', (await snapshot(bridge)).deadlines.filter((d) => d.attachments === 1).length === 12)

  await page.close()
}

export async function run(context) {
  await basics(context)
  await anchor(context)
  await feed(context)
  await sharedFeeds(context)
  await household(context)
  await backupAndReset(context)
  await largeRestore(context)
}
