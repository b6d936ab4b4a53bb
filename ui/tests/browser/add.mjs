// The add form against the devbridge: the address parameters, the choice, the answer with its live
// preview, ranges and repeats, a queue of kinds, a failed save, documents sent after the save.
import AxeBuilder from '@axe-core/playwright'
import { check, itemNamed, must, pdfBytes, screenshot, snapshot, startBridge, TIMEOUT, until, watchErrors } from './helpers.mjs'
import { CLOCK, dateValue, openAt, setDate, toastShown, toasts } from './addShared.mjs'
import { focusIs } from './focuskit.mjs'

const preview = (page) => page.getByRole('complementary', { name: 'Remdex a calculé' })
const heading = (page, name) => page.getByRole('heading', { level: 1, name, exact: true })
const shows = (locator, timeout = 5000) => locator.first().waitFor({ timeout }).then(() => true, () => false)

async function audit(page, what) {
  const found = await new AxeBuilder({ page }).include('main').analyze()
  const bad = found.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
  check(`${what}: no serious or critical accessibility fault`, bad.length === 0, bad.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')}`).join(' | '))
}

async function chooseAndAnswer(context, bridge) {
  const page = await openAt(context, bridge, '/ajouter?date=2026-05-10')
  const errors = watchErrors(page)
  await heading(page, 'Que voulez-vous ne plus oublier ?').waitFor({ timeout: TIMEOUT })
  check('choose: the date parameter is announced', await page.getByText('Pour le dimanche 10 mai 2026', { exact: true }).isVisible())
  await audit(page, 'choose')
  await screenshot(page, 'add-choose-1440x900')
  await page.setViewportSize({ width: 800, height: 1000 })
  await screenshot(page, 'add-choose-800x1000')
  await page.setViewportSize({ width: 1440, height: 900 })

  // Search: nothing matches, then the link to "Autre échéance"; a real match.
  const search = page.getByRole('searchbox', { name: 'Rechercher… (ex. passeport, chaudière, assurance)' })
  await search.fill('xylophone')
  check('choose: no match offers the other kind', await page.getByText('Rien de tel. Essayez').isVisible())
  await search.fill('contrôle')
  const cards = await page.locator('.kind-card__label').allTextContents()
  check('choose: the search keeps the matching kinds only', JSON.stringify(cards) === JSON.stringify(['Contrôle technique']), JSON.stringify(cards))
  await page.getByRole('button', { name: /^Contrôle technique/ }).click()
  await heading(page, 'Contrôle technique').waitFor({ timeout: TIMEOUT })
  const p = preview(page)
  check(
    'answer: a due kind takes the date parameter',
    (await p.getByText('Date limite', { exact: true }).isVisible()) && (await p.getByText('Dimanche 10 mai', { exact: true }).isVisible()),
  )

  await page.getByRole('button', { name: 'Plus d’options (rappels, notes, montant, documents…)' }).click()
  await audit(page, 'answer')
  // A renewing item says where its next date counts from; a one-off has no such choice.
  const rule = page.getByRole('group', { name: 'Prochaine échéance', exact: true })
  const ruleOn = async () => rule.locator('[data-state="on"]').allTextContents()
  check('renewal: a dated obligation counts from its due date', JSON.stringify(await ruleOn()) === JSON.stringify(['À compter de la date prévue']), JSON.stringify(await ruleOn()))
  await rule.scrollIntoViewIfNeeded()
  await screenshot(page, 'add-renewal-1440x900')
  await page.setViewportSize({ width: 390, height: 844 })
  await rule.scrollIntoViewIfNeeded()
  await screenshot(page, 'add-renewal-390x844')
  await page.setViewportSize({ width: 1440, height: 900 })
  await page.getByRole('button', { name: 'Une seule fois', exact: true }).click()
  check('renewal: no choice for an item that does not renew', (await rule.count()) === 0)
  await page.getByRole('button', { name: 'Chaque année', exact: true }).click()
  check('renewal: the choice comes back with a rhythm', await shows(rule))
  await page.getByRole('button', { name: 'Moins d’options' }).click()

  // Back to the choice: the address loses its parameters.
  await page.getByRole('button', { name: 'Choisir autre chose' }).click()
  await heading(page, 'Que voulez-vous ne plus oublier ?').waitFor({ timeout: TIMEOUT })
  check('answer: “Choisir autre chose” replaces the address by a bare /ajouter', new URL(page.url()).search === '', page.url())

  // A "since" kind starts from today; answered 2025-03-01 with "2 ans".
  await page.getByRole('button', { name: /^Entretien chaudière gaz/ }).click()
  const question = 'Quand a eu lieu le dernier entretien ?'
  await heading(page, 'Entretien chaudière gaz').waitFor({ timeout: TIMEOUT })
  check('since: the answer starts today', (await dateValue(page, question)) === '2026-03-10')
  await setDate(page, question, '2025-03-01')
  await page.getByRole('button', { name: '3 ans', exact: true }).click()
  check('since: an interval chip moves the due date', await p.getByText('Mercredi 1er mars', { exact: true }).isVisible())
  await page.getByRole('button', { name: '2 ans', exact: true }).click()
  check(
    'since: the preview follows the interval',
    (await p.getByText('Lundi 1er mars', { exact: true }).isVisible()) && (await p.getByText('Une fois réglée, Remdex reprogramme automatiquement la suivante.').isVisible()),
  )
  await page.getByRole('button', { name: 'Plus d’options (rappels, notes, montant, documents…)' }).click()
  const boilerRule = page.getByRole('group', { name: 'Prochaine échéance', exact: true })
  check(
    'renewal: a service counts from the day it is done',
    JSON.stringify(await boilerRule.locator('[data-state="on"]').allTextContents()) === JSON.stringify(['À compter du jour où c’est fait']),
  )
  await p.getByRole('button', { name: 'Enregistrer', exact: true }).click()
  await heading(page, 'C’est noté.').waitFor({ timeout: TIMEOUT })
  const boiler = await itemNamed(bridge, 'Entretien chaudière gaz')
  check(
    'since: saved with its start, due date, recurrence and its renewal rule',
    boiler?.dueDate === '2027-03-01' && boiler.startDate === '2025-03-01' && boiler.recurrenceMonths === 24 && boiler.dueTime === null && boiler.checklist.length > 0 &&
      boiler.renewFrom === 'done',
    JSON.stringify(boiler),
  )
  await screenshot(page, 'add-done-1440x900')
  await page.setViewportSize({ width: 800, height: 1000 })
  await screenshot(page, 'add-done-800x1000')
  await page.getByRole('button', { name: 'Retour à l’accueil' }).click()
  check('done: “Retour à l’accueil” goes home', await until(() => new URL(page.url()).pathname === '/'))
  check('choose and answer: no page error', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function rangesAndRepeats(context, bridge) {
  const page = await openAt(context, bridge, '/ajouter?kind=vacances')
  const errors = watchErrors(page)
  await heading(page, 'Vacances ou séjour').waitFor({ timeout: TIMEOUT })
  const q = 'Quel est le premier jour ?'
  const end = 'Jusqu’au (dernier jour compris)'
  check('kind: the address opens the answer step of its kind', (await dateValue(page, q)) === '2026-04-09' && (await dateValue(page, end)) === '2026-04-15')
  await setDate(page, q, '2026-07-01')
  check('range: the end keeps its distance to the answer', (await dateValue(page, end)) === '2026-07-07', await dateValue(page, end))
  await page.getByRole('group', { name: q }).getByRole('combobox', { name: 'Jour' }).selectOption('10')
  const p = preview(page)
  check(
    'range: moved with the answer, 7 days',
    (await dateValue(page, end)) === '2026-07-16' && (await p.getByText('2026 · 7 jours').isVisible()) && (await p.getByText('Du', { exact: true }).isVisible()),
    `${await dateValue(page, end)} ${await p.innerText()}`,
  )
  // An end before the first day: the error line, no save.
  await setDate(page, end, '2026-07-05')
  const save = p.getByRole('button', { name: 'Enregistrer', exact: true })
  check('range: an end before the answer is refused', (await page.getByText('Le dernier jour doit venir après le premier.').isVisible()) && (await save.isDisabled()))

  // The core refuses a stay of two years: the toast, and the form as it was.
  await page.getByRole('textbox', { name: 'Où, avec qui ?' }).fill('Tour du monde')
  await setDate(page, end, '2028-07-10')
  await save.click()
  check('save failure: the core’s error in a toast', await toastShown(page, 'Impossible d’enregistrer', 'Un événement dure au plus un an'), JSON.stringify(await toasts(page)))
  check(
    'save failure: the form keeps its content',
    (await page.getByRole('textbox', { name: 'Où, avec qui ?' }).inputValue()) === 'Tour du monde' &&
      (await dateValue(page, end)) === '2028-07-10' &&
      (await save.isEnabled()) &&
      (await snapshot(bridge)).deadlines.every((d) => d.kind !== 'vacances'),
  )

  // An event over 9 days repeated every week.
  await page.goto(`${bridge.base}/ajouter?kind=evenement`)
  await heading(page, 'Événement').waitFor({ timeout: TIMEOUT })
  const several = page.getByRole('switch', { name: 'Sur plusieurs jours' })
  await several.click()
  const answer = await dateValue(page, 'Quand a-t-il lieu ?')
  check('range: switching several days on sets the end two days on', answer === '2026-03-17' && (await dateValue(page, end)) === '2026-03-19')
  await setDate(page, end, '2026-03-25')
  await page.getByRole('button', { name: 'Chaque semaine', exact: true }).click()
  const saveEvent = preview(page).getByRole('button', { name: 'Enregistrer', exact: true })
  check(
    'repeat: longer than the gap cannot be saved',
    (await page.getByText('L’événement dure plus longtemps que l’écart entre deux répétitions.').isVisible()) && (await saveEvent.isDisabled()),
  )
  await page.getByRole('button', { name: 'Une semaine sur deux', exact: true }).click()
  check('repeat: a wider gap clears the error', (await saveEvent.isEnabled()) && (await page.getByText('L’événement dure plus longtemps').count()) === 0)

  // The address changing to a bare /ajouter brings the choice back.
  await page.evaluate(() => {
    history.pushState(history.state, '', '/ajouter?kind=rendez-vous')
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }))
  })
  check('address: a new kind in the address chooses it', await shows(heading(page, 'Rendez-vous')))
  check('no page error (ranges)', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function queue(context, bridge) {
  const page = await openAt(context, bridge, '/ajouter?queue=ct,eid,impots')
  const errors = watchErrors(page)
  await heading(page, 'Contrôle technique').waitFor({ timeout: TIMEOUT })
  check('queue: the first kind with the count of the others', await page.getByText('Encore 2 après celle-ci').isVisible())
  await screenshot(page, 'add-answer-queue-1440x900')
  await page.getByRole('button', { name: 'Enregistrer et continuer' }).click()
  check('queue: the saved kind’s toast', await toastShown(page, '«\u00a0Contrôle technique\u00a0» est sous surveillance ✦', 'Passons au suivant.'), JSON.stringify(await toasts(page)))
  await heading(page, 'Carte d\'identité (eID)').waitFor({ timeout: TIMEOUT })
  check('queue: on to the next kind', await page.getByText('Encore 1 après celle-ci').isVisible())
  check('queue: the first is saved', !!(await itemNamed(bridge, 'Contrôle technique')))
  await page.getByRole('button', { name: 'Passer' }).click()
  await heading(page, 'Déclaration d\'impôts').waitFor({ timeout: TIMEOUT })
  check(
    'queue: “Passer” drops the kind; the last one has no count and saves plainly',
    (await page.getByText(/après celle-ci/).count()) === 0 && (await preview(page).getByRole('button', { name: 'Enregistrer', exact: true }).isVisible()),
  )
  await page.getByRole('button', { name: 'Passer' }).click()
  check('queue: “Passer” on the last goes home', await until(() => new URL(page.url()).pathname === '/'))
  const kinds = (await snapshot(bridge)).deadlines.map((d) => d.kind).sort()
  check('queue: only the saved kind is stored', JSON.stringify(kinds) === JSON.stringify(['chaudiere-gaz', 'ct']), JSON.stringify(kinds))
  check('no page error (queue)', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function documents(context, bridge) {
  const page = await openAt(context, bridge, '/ajouter?kind=garantie', { width: 800, height: 1000 })
  const errors = watchErrors(page)
  await heading(page, 'Garantie d\'un appareil').waitFor({ timeout: TIMEOUT })
  await page.getByRole('textbox', { name: 'Quel appareil ?' }).fill('Lave-linge')
  await page.getByRole('button', { name: 'Plus d’options (rappels, notes, montant, documents…)' }).click()
  await page.getByRole('textbox', { name: 'Montant' }).pressSequentially('649,9')
  await page.getByRole('textbox', { name: 'Notes' }).fill('Contrat 42')
  const chooser = page.waitForEvent('filechooser')
  await page.getByRole('button', { name: /Contrat, facture, certificat/ }).click()
  await (await chooser).setFiles([
    { name: 'facture.pdf', mimeType: 'application/pdf', buffer: pdfBytes() },
    { name: 'garantie.txt', mimeType: 'text/plain', buffer: Buffer.from('Garantie 3 ans') },
  ])
  await page.getByRole('button', { name: '3 ans', exact: true }).click()
  check('warranty: no recurrence for a kind that has none', (await page.getByText('Une fois réglée').count()) === 0)
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click()
  await heading(page, 'C’est noté.').waitFor({ timeout: TIMEOUT })
  const item = await itemNamed(bridge, 'Garantie — Lave-linge')
  const docs = item ? await must(bridge, 'list_attachments', { id: item.id }) : []
  check(
    'documents: sent after the save, in order, with the item’s fields',
    item?.dueDate === '2029-03-10' && item.recurrenceMonths === null && item.amount === 649.9 && item.notes === 'Contrat 42' &&
      JSON.stringify(docs.map((d) => d.name)) === JSON.stringify(['facture.pdf', 'garantie.txt']),
    JSON.stringify({ item, docs }),
  )
  check('no page error (documents)', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function appointment(context, bridge) {
  const page = await openAt(context, bridge, '/ajouter?kind=rendez-vous')
  await heading(page, 'Rendez-vous').waitFor({ timeout: TIMEOUT })
  await setDate(page, 'Quand a lieu le rendez-vous ?', '2026-03-10')
  const time = page.getByRole('group', { name: 'À quelle heure ?' })
  await time.getByRole('combobox', { name: 'Heures' }).selectOption('0')
  await time.getByRole('combobox', { name: 'Minutes' }).selectOption('30')
  const list = preview(page).getByRole('region', { name: 'Vous serez prévenu' }).getByRole('listitem')
  const at0 = (await list.allInnerTexts()).map((x) => x.replace(/\s+/g, ' '))
  await time.getByRole('combobox', { name: 'Heures' }).selectOption('8')
  const at8 = (await list.allInnerTexts()).map((x) => x.replace(/\s+/g, ' '))
  check(
    'appointment: the hour-before line, never before midnight',
    JSON.stringify(at8) === JSON.stringify(['10 mars 2026 le jour même', '10 mars 2026 à 7h30 1 heure avant']) && at0[1] === '10 mars 2026 à 0h 1 heure avant',
    JSON.stringify([at0, at8]),
  )
  await page.close()
}

// Each step change and each save leaves the focus where the keyboard goes on, never on the page's body.
async function focusFollows(context, bridge) {
  const page = await openAt(context, bridge, '/ajouter')
  await heading(page, 'Que voulez-vous ne plus oublier ?').waitFor({ timeout: TIMEOUT })
  const inMain = () => page.evaluate(() => !!document.activeElement?.closest('main') && document.activeElement !== document.body)
  const search = page.getByRole('searchbox', { name: 'Rechercher… (ex. passeport, chaudière, assurance)' })
  check('focus: the choice opens on its search field', await until(() => search.evaluate((el) => el === document.activeElement), 2000), await focusIs(page))
  await search.fill('passeport')
  await page.keyboard.press('Tab')
  await page.keyboard.press('Enter')
  await heading(page, 'Passeport').waitFor({ timeout: TIMEOUT })
  const onField = await until(async () => (await inMain()) && (await page.evaluate(() => ['INPUT', 'SELECT', 'H1'].includes(document.activeElement?.tagName ?? ''))), 2000)
  check('focus: the answer step takes it on its first field or heading', onField, await focusIs(page))
  await page.getByRole('button', { name: 'Choisir autre chose' }).click()
  await heading(page, 'Que voulez-vous ne plus oublier ?').waitFor({ timeout: TIMEOUT })
  check('focus: back to the choice, on its search field', await until(() => search.evaluate((el) => el === document.activeElement), 2000), await focusIs(page))
  await search.fill('passeport')
  await page.getByRole('button', { name: /^Passeport/ }).click()
  await heading(page, 'Passeport').waitFor({ timeout: TIMEOUT })
  await setDate(page.getByRole('main'), 'Quelle est la date d\'expiration du passeport ?', '2027-06-01')
  await preview(page).getByRole('button', { name: 'Enregistrer', exact: true }).focus()
  await page.keyboard.press('Enter')
  const done = heading(page, 'C’est noté.')
  await done.waitFor({ timeout: TIMEOUT })
  check('focus: after a save it is on the confirmation', await until(() => done.evaluate((el) => el === document.activeElement), 2000), await focusIs(page))
  await page.keyboard.press('Tab')
  check('focus: Tab goes on from the confirmation to its first button', (await focusIs(page)) === 'button "Ajouter une autre date"', await focusIs(page))
  await page.close()
}

// Kinds found by the words people use; a birthday's preview speaks of a date; a warranty wears a warranty sign.
async function wordsAndBirthday(context, bridge) {
  const page = await openAt(context, bridge, '/ajouter')
  await heading(page, 'Que voulez-vous ne plus oublier ?').waitFor({ timeout: TIMEOUT })
  const search = page.getByRole('searchbox', { name: 'Rechercher… (ex. passeport, chaudière, assurance)' })
  for (const q of ['dentiste', 'médecin', 'coiffeur']) {
    await search.fill(q)
    const cards = await page.locator('.kind-card__label').allTextContents()
    check(`choose at 1440x900: "${q}" finds "Rendez-vous"`, cards.includes('Rendez-vous'), JSON.stringify(cards))
  }
  await search.fill('garantie')
  const sign = await page.getByRole('button', { name: /^Garantie d'un appareil/ }).locator('svg').first().getAttribute('class')
  check('choose at 1440x900: the warranty kind wears a warranty sign, not a receipt', /badge-check/.test(sign ?? '') && !/receipt/.test(sign ?? ''), sign)
  await page.close()

  const birthday = await openAt(context, bridge, '/ajouter?kind=anniversaire')
  await heading(birthday, 'Anniversaire').waitFor({ timeout: TIMEOUT })
  const p = preview(birthday)
  check(
    'birthday at 1440x900: the preview says "Date", not "Date limite", and a yearly line',
    (await p.getByText('Date', { exact: true }).isVisible()) && (await p.getByText('Date limite', { exact: true }).count()) === 0 && (await p.getByText('Chaque année, Remdex vous le rappellera à temps.').isVisible()) && (await p.getByText('Une fois réglée', { exact: false }).count()) === 0,
  )
  await screenshot(birthday, 'add-birthday-1440x900')
  await birthday.close()
}

export async function run(context) {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })  // past the first run
  await chooseAndAnswer(context, bridge)
  await rangesAndRepeats(context, bridge)
  await queue(context, bridge)
  await documents(context, bridge)
  await appointment(context, bridge)
  await focusFollows(context, bridge)
  await wordsAndBirthday(context, bridge)
}
