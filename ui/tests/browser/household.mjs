// The household card against two devbridges sharing a folder that a sync program also writes
// to: how many computers the last sync read, a member silent for more than 30 days, the files
// left aside and why, a conflict copy's edit brought in, in the three languages and at the three
// widths, with an accessibility audit; and the card before joining, in words a Linux user knows.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { check, must, screenshot, snapshot, startBridge, tempDir, testControl, TIMEOUT } from './helpers.mjs'
import { audit, NARROW, openPage, seed, shows, WIDE } from './pagekit.mjs'
import { startBridgeAs, toast } from './settingsKit.mjs'

const PHONE = { width: 390, height: 844 }
const CLOCK = '2026-03-10T09:00:00'

async function ready(bridge) {
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
}

// A member file as a third computer writes it.
function memberFile(device, deviceName, exportedAt, deadlines) {
  return JSON.stringify({ app: 'remdex-foyer', version: 1, device, deviceName, exportedAt, deadlines, tombstones: [], themes: [] }, null, 2)
}

const item = (uid, title, updatedAt) => ({
  uid, kind: 'autre', title, category: 'maison', dueDate: '2026-05-01', reminders: [7], status: 'active', updatedAt,
})

async function report(context) {
  const folder = join(tempDir('remdex-ui-household-'), 'Nextcloud', 'Famille', 'Remdex')
  mkdirSync(folder, { recursive: true })
  const a = await startBridgeAs('salon', { clock: CLOCK })
  const b = await startBridgeAs('bureau', { clock: CLOCK })
  for (const x of [a, b]) await ready(x)
  await seed(b, [{ kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: '2026-04-01' }])
  for (const x of [a, b]) {
    await testControl(x, 'POST', '/test/folder-choice', { path: folder })
    await must(x, 'household_choose')
  }
  // A computer gone quiet since January, a Syncthing file on its way, and a Dropbox conflict copy
  // of a member's file holding an item nowhere else.
  writeFileSync(join(folder, 'remdex-000000000001.json'), memberFile('000000000001', 'grenier', '2026-01-20T08:00:00', []))
  writeFileSync(join(folder, '.syncthing.remdex-000000000002.json.tmp'), '{"app": "remdex-fo')
  writeFileSync(join(folder, "remdex-000000000001 (bureau's conflicted copy 2026-03-09).json"),
    memberFile('000000000001', 'grenier', '2026-01-20T08:00:00', [item('piscine-0001', 'Abonnement piscine', '2026-03-09T10:00:00')]))

  for (const [lang, size, words] of [
    ['fr', WIDE, { sync: 'Synchroniser', read: '2 autres ordinateurs lus à cette vérification', silent: /grenier n’a rien écrit dans le dossier depuis le 20 janv\. 2026/, aside: 'Fichiers laissés de côté', partial: 'en cours de copie par le programme de synchronisation' }],
    ['en', NARROW, { sync: 'Sync', read: '2 other computers read at this check', silent: /grenier has not written to the folder since .*20.*2026, more than 30 days ago/, aside: 'Files left aside', partial: 'still being copied by the sync program' }],
    ['nl', PHONE, { sync: 'Synchroniseren', read: '2 andere computers gelezen bij deze controle', silent: /grenier heeft sinds .*20.*2026 niets meer in de map geschreven/, aside: 'Overgeslagen bestanden', partial: 'wordt nog gekopieerd door het synchronisatieprogramma' }],
  ]) {
    await must(a, 'set_setting', { key: 'lang', value: lang })
    const page = await openPage(context, a, '/reglages#foyer', { size })
    const card = page.locator('#foyer')
    const label = `household card (${lang}, ${size.width} px)`
    // From the keyboard: the sync button takes the focus and Enter presses it.
    const button = card.getByRole('button', { name: words.sync })
    await button.focus()
    await page.keyboard.press('Enter')
    await page.waitForTimeout(300)
    check(`${label}: says how many other computers the sync read`, await shows(card.getByText(words.read), TIMEOUT), await card.innerText())
    check(`${label}: names the computer silent for more than 30 days, with its last day`, await shows(card.getByText(words.silent)), await card.innerText())
    const aside = card.locator('.report__skipped')
    const asideText = (await shows(aside)) ? await aside.innerText() : ''
    check(`${label}: lists the file on its way with a plain reason, and only it`,
      asideText.includes(words.aside) && asideText.includes('.syncthing.remdex-000000000002.json.tmp') && asideText.includes(words.partial) && !asideText.includes('conflicted copy'),
      asideText)
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth)
    check(`${label}: nothing runs off the side`, overflow <= 0, `${overflow} px`)
    await card.scrollIntoViewIfNeeded()
    await screenshot(page, `household-report-${lang}-${size.width}`)
    await audit(page, label)
    await page.locator('.toast').first().waitFor({ timeout: 2000 }).catch(() => {})
    await page.close()
  }
  await must(a, 'set_setting', { key: 'lang', value: 'fr' })
  const titles = (await snapshot(a)).deadlines.map((d) => d.title).sort()
  check('household: the conflict copy’s item and the other computer’s reach this one', JSON.stringify(titles) === JSON.stringify(['Abonnement piscine', 'Contrôle technique']), JSON.stringify(titles))
  const status = await must(a, 'household_status')
  check('household: the conflict copy is no member', JSON.stringify([...status.members].sort()) === JSON.stringify(['bureau', 'grenier']), JSON.stringify(status.members))

  // The file arrives whole: the next sync reads it and the list of files left aside empties.
  writeFileSync(join(folder, 'remdex-000000000002.json'), memberFile('000000000002', 'cuisine', '2026-03-10T08:30:00', []))
  await import('node:fs').then(({ rmSync }) => rmSync(join(folder, '.syncthing.remdex-000000000002.json.tmp')))
  const page = await openPage(context, a, '/reglages#foyer', { size: WIDE })
  const card = page.locator('#foyer')
  await card.getByRole('button', { name: 'Synchroniser' }).click()
  check('household: once whole the file is read and nothing is left aside', (await shows(card.getByText('3 autres ordinateurs lus à cette vérification'), TIMEOUT)) && (await card.locator('.report__skipped').count()) === 0, await card.innerText())
  check('household: the sync toast still comes', await shows(toast(page, 'Tout est à jour')))
  await page.close()
}

// Before joining: no Finder, no Explorer, no "Mac or Windows"; the sync programs a Linux user has.
async function beforeJoining(context) {
  const bridge = await startBridge({ clock: CLOCK })
  await ready(bridge)
  for (const [lang, words, stale] of [
    ['fr', ['ajoute, modifie ou règle', 'Nextcloud, Syncthing, Dropbox', 'gestionnaire de fichiers'], ['Mac ou Windows', 'Finder', 'Explorateur']],
    ['en', ['adds, changes or settles', 'Nextcloud, Syncthing, Dropbox', 'file manager'], ['Mac or Windows', 'Finder', 'File Explorer', 'sorts']],
    ['nl', ['toevoegt, wijzigt of afhandelt', 'Nextcloud, Syncthing, Dropbox', 'bestandsbeheer'], ['Mac of Windows', 'Finder', 'Verkenner', 'regelt']],
  ]) {
    await must(bridge, 'set_setting', { key: 'lang', value: lang })
    const page = await openPage(context, bridge, '/reglages#foyer', { size: lang === 'nl' ? PHONE : WIDE })
    const card = page.locator('#foyer')
    await card.locator('.steps').waitFor({ timeout: TIMEOUT })
    const text = await card.innerText()
    check(`household card before joining (${lang}): speaks of the sync programs and the file manager`, words.every((w) => text.includes(w)) && !stale.some((w) => text.includes(w)), text)
    await page.waitForTimeout(800)  // the page scrolls to its anchor after 600 ms
    await card.scrollIntoViewIfNeeded()
    await screenshot(page, `household-alone-${lang}`)
    await page.close()
  }
  await must(bridge, 'set_setting', { key: 'lang', value: 'fr' })
}

export async function run(context) {
  await report(context)
  await beforeJoining(context)
}
