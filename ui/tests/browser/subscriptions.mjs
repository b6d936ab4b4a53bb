// The settings card "Autres agendas" against the devbridge: a calendar added by its address from a
// loopback HTTP server started here, one added from a file with a new theme, reading again, a
// reading that fails shown with the old events kept, removal, the form's errors, an accessibility
// audit, and the card at 1440, 800 and 390 px in French, English and Dutch.
import { createServer } from 'node:http'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { check, cleanups, must, screenshot, snapshot, startBridge, TIMEOUT, UI, until } from './helpers.mjs'
import { audit, NARROW, openPage, shows, sizeName, WIDE } from './pagekit.mjs'

const FIXTURES = join(UI, '..', 'tests', 'fixtures', 'subscriptions')
const PHONE = { width: 390, height: 844 }

// The school's server: its calendar, or an HTML page once it breaks.
function startCalendarServer() {
  const state = { broken: false, asked: 0 }
  const calendar = readFileSync(join(FIXTURES, 'all_day.ics'))
  const server = createServer((req, res) => {
    state.asked++
    if (req.url === '/ecole.ics' && !state.broken) {
      res.writeHead(200, { 'Content-Type': 'text/calendar; charset=utf-8' })
      res.end(calendar)
    } else if (req.url === '/ecole.ics') {
      res.writeHead(200, { 'Content-Type': 'text/html' })
      res.end('<!DOCTYPE html><html><body>Maintenance</body></html>')
    } else {
      res.writeHead(404, { 'Content-Type': 'text/plain' })
      res.end('not found')
    }
  })
  cleanups.push(() => server.close())
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ state, url: (path) => `http://127.0.0.1:${server.address().port}${path}` })),
  )
}

async function ready(bridge) {
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  await must(bridge, 'set_setting', { key: 'themes', value: JSON.stringify([{ id: 'ecole', name: 'École', color: '#8aa9e6', icon: '' }]) })
}

const card = (page) => page.getByRole('region', { name: 'Autres agendas' })

export async function run(context) {
  const school = await startCalendarServer()
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await ready(bridge)
  const page = await openPage(context, bridge, '/reglages#autres-agendas', { size: WIDE })
  const region = card(page)
  check('calendars: the card "Autres agendas" is on the settings page', await shows(region, TIMEOUT))

  // By address: the name offered from the host, replaced by the user's; an existing theme.
  await region.getByRole('button', { name: 'Ajouter un agenda' }).click()
  const form = region.getByRole('form', { name: 'Ajouter un agenda' })
  await form.getByRole('textbox', { name: 'Adresse de l’agenda' }).fill(school.url('/ecole.ics'))
  const name = form.getByRole('textbox', { name: 'Nom' })
  check('calendars: the address offers its host as the name', (await name.inputValue()) === '127.0.0.1', await name.inputValue())
  await name.fill('École de Léa')
  await form.getByRole('radio', { name: 'École' }).click()
  await audit(page, 'calendars: the add form')
  await form.evaluate((el) => el.scrollIntoView({ block: 'center' }))
  await screenshot(page, 'settings-calendars-form-fr-1440x900')
  await form.getByRole('button', { name: 'Ajouter l’agenda' }).click()
  const schoolItem = region.getByRole('listitem', { name: 'École de Léa' })
  check('calendars: added by address, shown with its events and when it was read', (await shows(schoolItem, TIMEOUT)) && (await schoolItem.getByText('6 évènements · Lu le').count()) === 1)
  const stored = await must(bridge, 'calendar_subscriptions')
  check('calendars: the core keeps the address and the theme', stored.length === 1 && stored[0].url === school.url('/ecole.ics') && stored[0].themeId === 'ecole', JSON.stringify(stored))
  const april = await must(bridge, 'calendar_occurrences', { from: '2026-04-10', to: '2026-04-10' })
  check('calendars: its events are there for the agenda', april.some((o) => o.title === 'Vacances de printemps' && o.endDate === '2026-04-12'), JSON.stringify(april))

  // From a file, with a new theme and its colour.
  await region.getByRole('button', { name: 'Ajouter un agenda' }).click()
  await form.getByRole('button', { name: 'Depuis un fichier' }).click()
  await form.getByLabel('Fichier d’agenda (.ics)').setInputFiles({ name: 'roster.ics', mimeType: 'text/calendar', buffer: readFileSync(join(FIXTURES, 'outlook.ics')) })
  check('calendars: the file offers its name', (await form.getByRole('textbox', { name: 'Nom' }).inputValue()) === 'roster')
  await form.getByRole('radio', { name: 'Nouveau thème' }).click()
  await form.getByRole('textbox', { name: 'Nom du thème' }).fill('Travail')
  await form.getByRole('radio', { name: 'Orange' }).click()
  await form.getByRole('button', { name: 'Ajouter l’agenda' }).click()
  const rosterItem = region.getByRole('listitem', { name: 'roster' })
  check('calendars: added from a file', (await shows(rosterItem, TIMEOUT)) && (await rosterItem.getByText(/4 évènements · Fichier importé le/).count()) === 1)
  const themes = JSON.parse((await snapshot(bridge)).settings.themes)
  const work = themes.find((x) => x.name === 'Travail')
  const rosterRow = (await must(bridge, 'calendar_subscriptions')).find((x) => x.name === 'roster')
  check('calendars: the new theme is made with its colour and given to the file', !!work && work.color === '#f0b37e' && rosterRow?.themeId === work.id && rosterRow?.url === null, JSON.stringify({ themes, rosterRow }))
  check('calendars: a file has nothing to read again', (await rosterItem.getByRole('button', { name: 'Lire à nouveau' }).count()) === 0)

  // Read again: fine, then a page that is not a calendar: the error shows, the events stay.
  const before = school.state.asked
  await schoolItem.getByRole('button', { name: 'Lire à nouveau' }).click()
  check('calendars: "Lire à nouveau" reads the address', !!(await until(async () => school.state.asked > before)))
  school.state.broken = true
  await schoolItem.getByRole('button', { name: 'Lire à nouveau' }).click()
  const error = schoolItem.getByText('Dernière lecture impossible : Ce fichier n’est pas un agenda (iCalendar)')
  check('calendars: a failed reading shows its error', await shows(error, TIMEOUT))
  check('calendars: …and keeps the events it had', (await schoolItem.getByText(/^6 évènements/).count()) === 1 && (await must(bridge, 'calendar_occurrences', { from: '2026-04-10', to: '2026-04-10' })).length === april.length)

  // The form's errors, from the keyboard alone: an address that is none, and one the server does not know.
  await region.getByRole('button', { name: 'Ajouter un agenda' }).focus()
  await page.keyboard.press('Enter')
  const field = form.getByRole('textbox', { name: 'Adresse de l’agenda' })
  await field.waitFor({ timeout: TIMEOUT })
  check('calendars: the form opens with the address field focused', await field.evaluate((el) => el === document.activeElement))
  await page.keyboard.type('ftp://ecole.example/agenda.ics')
  await page.keyboard.press('Enter')
  check('calendars: an address that is none is refused in the form', await shows(form.getByRole('alert').filter({ hasText: 'Adresse d’agenda invalide' })))
  await field.fill(school.url('/absent.ics'))
  await form.getByRole('button', { name: 'Ajouter l’agenda' }).click()
  check('calendars: the server’s answer is the error', await shows(form.getByRole('alert').filter({ hasText: 'Le serveur a répondu 404' }), TIMEOUT))
  check('calendars: a failed first reading adds nothing', (await must(bridge, 'calendar_subscriptions')).length === 2)
  await audit(page, 'calendars: the card with an error')
  await form.getByRole('button', { name: 'Annuler' }).click()

  // Screenshots: three widths, three languages.
  for (const lang of ['fr', 'en', 'nl']) {
    await must(bridge, 'set_setting', { key: 'lang', value: lang })
    for (const size of [WIDE, NARROW, PHONE]) {
      await page.setViewportSize(size)
      await page.reload()
      const shown = page.locator('#autres-agendas')
      await shown.waitFor({ timeout: TIMEOUT })
      await page.waitForTimeout(900) // past the page's own scroll to its anchor
      await shown.evaluate((el) => el.scrollIntoView({ block: 'start' }))
      await page.waitForTimeout(200)
      await screenshot(page, `settings-calendars-${lang}-${sizeName(size)}`)
    }
  }
  const dutch = await page.locator('#autres-agendas h2').innerText()
  check('calendars: the card is titled in Dutch', dutch.trim() === 'Andere agenda’s', dutch)
  await audit(page, 'calendars: the card in Dutch at 390 px')
  await must(bridge, 'set_setting', { key: 'lang', value: 'fr' })
  await page.setViewportSize(WIDE)
  await page.reload()

  // Removed: asked first, then gone with its events.
  const rosterId = (await must(bridge, 'calendar_subscriptions')).find((x) => x.name === 'roster')?.id
  const again = card(page).getByRole('listitem', { name: 'roster' })
  await again.waitFor({ timeout: TIMEOUT })
  await again.getByRole('button', { name: 'Retirer' }).click()
  const dialog = page.getByRole('alertdialog')
  await dialog.getByRole('button', { name: 'Retirer' }).click()
  const gone = await until(async () => (await card(page).getByRole('listitem', { name: 'roster' }).count()) === 0, TIMEOUT)
  const left = await must(bridge, 'calendar_subscriptions')
  check('calendars: "Retirer" removes the calendar and its events', !!gone && left.length === 1 && !(await must(bridge, 'calendar_occurrences', { from: '2026-04-21', to: '2026-04-23' })).some((o) => o.subscriptionId === rosterId), JSON.stringify(left))
  check('calendars: no page error', page.errors.length === 0, page.errors.join(' | '))
  await page.close()
}
