// A first day with Remdex from the keyboard alone: the first run, a deadline added with its date,
// opened from the home page, a step ticked, marked done and found in the history. No mouse; at
// every key the focus is on a control of the page or of the layer in front, with its ring showing.
import { check, itemNamed, screenshot, snapshot, startBridge, TIMEOUT, until } from './helpers.mjs'
import { focusIs, focusShows } from './focuskit.mjs'
import { openPage, WIDE } from './pagekit.mjs'

const CT = 'Contrôle technique'

/** Whether the focused element is the one named so (a control's name, or a text field's label). */
function focusedNamed(page, role, name) {
  return page.evaluate(
    ([r, n]) => {
      const a = document.activeElement
      if (!a || a === document.body) return false
      const tag = a.tagName.toLowerCase()
      const roleOf = a.getAttribute('role') ?? (tag === 'a' ? 'link' : tag === 'input' || tag === 'textarea' ? 'textbox' : tag === 'select' ? 'combobox' : tag)
      const text = (a.getAttribute('aria-label') || a.textContent || a.getAttribute('placeholder') || '').replace(/\s+/g, ' ').trim()
      return roleOf === r && (n instanceof RegExp ? false : text === n || text.startsWith(n))
    },
    [role, name],
  )
}

/** Tabs (forward, or back with Shift) to that control; every stop on the way must show its focus. */
async function tabTo(page, role, name, journey, { back = false, max = 80 } = {}) {
  for (let i = 0; i < max; i++) {
    if (await focusedNamed(page, role, name)) return true
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab')
    if (!(await focusShows(page))) journey.unseen.push(`${await focusIs(page)} (on the way to ${name})`)
  }
  journey.lost.push(`${role} "${name}" never reached; last ${await focusIs(page)}`)
  return false
}

export async function run(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  const page = await openPage(context, bridge, '/', { size: WIDE })
  // Any click would be a fault of this check: the page refuses the mouse.
  await page.addStyleTag({ content: '* { cursor: none !important; }' })
  let clicked = 0
  await page.exposeFunction('__clicked', () => (clicked += 1))
  await page.evaluate(() => document.addEventListener('pointerdown', () => window.__clicked(), true))
  const journey = { unseen: [], lost: [] }

  // First run: "Commencer", a first name, the three kinds, "Ajouter mes dates".
  const welcome = page.getByRole('dialog', { name: 'Bienvenue' })
  await welcome.waitFor({ timeout: TIMEOUT })
  await tabTo(page, 'button', 'Commencer', journey)
  await page.keyboard.press('Enter')
  await welcome.getByRole('textbox', { name: 'Votre prénom' }).waitFor()
  await until(() => focusedNamed(page, 'textbox', 'Votre prénom'), 2000)
  await page.keyboard.type('Ana')
  await page.keyboard.press('Enter')
  await welcome.getByRole('button', { name: 'Contrôle technique' }).waitFor()
  await tabTo(page, 'button', 'Continuer', journey)
  await page.keyboard.press('Enter')
  await welcome.getByRole('button', { name: 'Ajouter mes dates' }).waitFor()
  await tabTo(page, 'button', 'Ajouter mes dates', journey)
  await page.keyboard.press('Enter')
  await page.waitForURL(/\/ajouter/, { timeout: TIMEOUT })
  await page.getByRole('heading', { level: 1, name: CT }).waitFor({ timeout: TIMEOUT })
  check('keyboard: the first run leads to the add form, the focus in it', await until(async () => (await focusIs(page)) !== 'the page body', 2000), await focusIs(page))

  // Its date: the year one later, from the keyboard.
  await tabTo(page, 'combobox', 'Année', journey)
  await page.keyboard.press('ArrowDown')
  await tabTo(page, 'button', 'Enregistrer et continuer', journey)
  await page.keyboard.press('Enter')
  const saved = await until(() => itemNamed(bridge, CT), TIMEOUT)
  check('keyboard: the deadline is saved with its date', !!saved?.dueDate, JSON.stringify(saved))
  // The two other kinds of the queue are passed.
  for (const next of ["Carte d'identité (eID)", "Déclaration d'impôts"]) {
    await page.getByRole('heading', { level: 1, name: next }).waitFor({ timeout: TIMEOUT })
    await tabTo(page, 'button', 'Passer', journey, { back: true })
    await page.keyboard.press('Enter')
  }
  await until(() => new URL(page.url()).pathname === '/', TIMEOUT)

  // Home: "Voir le détail" on the next deadline opens its sheet.
  await page.getByRole('button', { name: 'Voir le détail' }).waitFor({ timeout: TIMEOUT })
  await tabTo(page, 'button', 'Voir le détail', journey)
  await page.keyboard.press('Enter')
  const sheet = page.getByRole('dialog', { name: CT })
  await sheet.waitFor({ timeout: TIMEOUT })
  check('keyboard: the sheet opens from the home page with the focus in it', await until(() => sheet.evaluate((el) => el.contains(document.activeElement)), 2000), await focusIs(page))

  // A step: the kind's own, or one typed in; ticked with Space.
  const steps = (await itemNamed(bridge, CT)).checklist
  let step = steps[0]?.text
  if (!step) {
    step = 'Prendre rendez-vous'
    await tabTo(page, 'textbox', 'Ex. : Prendre rendez-vous', journey)
    await page.keyboard.type(step)
    await page.keyboard.press('Enter')
    await until(async () => (await itemNamed(bridge, CT)).checklist.length === 1)
  }
  await tabTo(page, 'checkbox', `Cocher : ${step}`, journey)
  await page.keyboard.press('Space')
  check('keyboard: a step is ticked with Space', await until(async () => (await itemNamed(bridge, CT)).checklist.find((s) => s.text === step)?.done === true))
  await screenshot(page, 'keyboard-sheet-1440x900')

  // Done: the sheet stays open on the next date of a renewing deadline, or closes.
  await tabTo(page, 'button', "C'est fait", journey)
  await page.keyboard.press('Enter')
  const settled = await until(async () => (await snapshot(bridge)).history.some((h) => h.title === CT), TIMEOUT)
  check('keyboard: "C’est fait" settles it', settled)
  if (await sheet.isVisible()) await page.keyboard.press('Escape')
  await sheet.waitFor({ state: 'hidden', timeout: TIMEOUT }).catch(() => {})
  check('keyboard: once the sheet is gone the focus is back on the page, not lost', (await focusIs(page)) !== 'the page body', await focusIs(page))

  // The history, reached through the side bar.
  await tabTo(page, 'link', 'Historique', journey, { back: true })
  await page.keyboard.press('Enter')
  await page.waitForURL(/\/historique/, { timeout: TIMEOUT })
  const found = await page.getByRole('main').getByText(CT).first().waitFor({ timeout: TIMEOUT }).then(() => true, () => false)
  check('keyboard: the settled deadline is in the history', found)
  await screenshot(page, 'keyboard-history-1440x900')

  check('keyboard: every control of the journey was reached', journey.lost.length === 0, journey.lost.join(' | '))
  check('keyboard: the focus showed at every stop', journey.unseen.length === 0, [...new Set(journey.unseen)].slice(0, 8).join(' | '))
  check('keyboard: no mouse was used', clicked === 0, String(clicked))
  check('keyboard: no page error', page.errors.length === 0, page.errors.join(' | '))
  await page.close()
}
