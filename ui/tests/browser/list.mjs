// The list page against the devbridge: tabs following the address, filters, groups, chips,
// search over notes, empty states, the English overdue group, and an audit at both widths.
import { check, must, screenshot, startBridge, TIMEOUT } from './helpers.mjs'
import { address, audit, go, NARROW, openPage, seed, shows, WIDE } from './pagekit.mjs'

const CLOCK = '2026-03-10T09:00:00'
const RUBY = 'rgb(229, 122, 126)'

const groupTitles = (page) => page.locator('.group__title > span:first-child').allTextContents()
const rowTitles = (page) => page.getByRole('main').locator('.row__title').allTextContents()
const selected = (page) => page.getByRole('tab', { selected: true }).textContent()

async function seeded() {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' }) // no sharing prompt over the rows
  await must(bridge, 'set_setting', {
    key: 'themes',
    value: JSON.stringify([
      { id: 'sport', name: 'Sport', color: '#7fc8a9', icon: 'Dumbbell' },
      { id: 'famille', name: 'Famille', color: '#e57a7e', icon: 'Heart' },
    ]),
  })
  await seed(bridge, [
    { kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: '2026-03-02' },
    // Started last week, ends tomorrow.
    { kind: 'vacances', title: 'Stage de voile', category: 'agenda', dueDate: '2026-03-03', endDate: '2026-03-11', theme: 'famille' },
    { kind: 'assurance-auto', title: 'Assurance auto', category: 'vehicule', dueDate: '2026-03-20', notes: 'Police AX-778 chez Ethias' },
    { kind: 'passeport', title: 'Passeport', category: 'papiers', dueDate: '2026-04-02' },
    { kind: 'chaudiere-gaz', title: 'Entretien chaudière', category: 'maison', dueDate: '2026-05-20', theme: 'famille' },
  ])
  const gone = await seed(bridge, [{ kind: 'impots', title: 'Déclaration d’impôts', category: 'finances', dueDate: '2025-06-30' }])
  await must(bridge, 'complete_deadline', { id: gone[0].id })
  return bridge
}

async function tabsAndGroups(context, bridge) {
  const page = await openPage(context, bridge, '/echeances?f=retard')
  check('list: the header reads "Votre coffre" / "Mes échéances" with "Ajouter" on wide windows', (await page.locator('.list-page__head .eyebrow').textContent()) === 'Votre coffre' && (await page.getByRole('main').getByRole('link', { name: 'Ajouter', exact: true }).getAttribute('href')) === '/ajouter')
  check('list: ?f=retard opens on "En retard" with the overdue deadline only', (await selected(page)).trim() === 'En retard' && JSON.stringify(await rowTitles(page)) === '["Contrôle technique"]', JSON.stringify(await rowTitles(page)))
  await go(page, '/echeances')
  await page.getByRole('tab', { name: 'À venir', selected: true }).waitFor({ timeout: TIMEOUT })
  check('list: back on /echeances the tab is "À venir"', (await selected(page)).trim() === 'À venir')

  const groups = await groupTitles(page)
  check('list: groups "En retard", then the months in order', JSON.stringify(groups) === '["En retard","Mars 2026","Avril 2026","Mai 2026"]', JSON.stringify(groups))
  const overdueColour = await page.locator('.group__title').first().evaluate((e) => getComputedStyle(e).color)
  check('list: the "En retard" group title is in the alert colour', overdueColour === RUBY, overdueColour)
  const march = page.getByRole('region', { name: 'Mars 2026' })
  const ongoing = march.locator('.row').filter({ hasText: 'Stage de voile' })
  const badge = ongoing.locator('.row__badge')
  check(
    'list: an agenda entry that started last week is under this month with a jade "En cours" badge',
    (await ongoing.count()) === 1 && (await badge.textContent()) === 'En cours · jusqu’au 11 mars' && (await badge.getAttribute('class')).includes('row__badge--jade'),
    await badge.textContent().catch(() => 'missing'),
  )
  check('list: counts follow the group titles', (await march.locator('.group__count').textContent()) === '2')
  await audit(page, 'list (wide)')
  await screenshot(page, 'list-1440x900')

  await page.getByRole('tab', { name: 'En retard' }).click()
  check('list: choosing a tab leaves the address alone', new URL(page.url()).search === '')
  check('list: an ongoing agenda entry is never "En retard"', !(await rowTitles(page)).includes('Stage de voile'))
  await page.getByRole('tab', { name: 'Ce mois-ci' }).click()
  check('list: "Ce mois-ci" includes the overdue deadline', JSON.stringify(await rowTitles(page)) === '["Contrôle technique","Stage de voile","Assurance auto","Passeport"]', JSON.stringify(await rowTitles(page)))
  await page.getByRole('tab', { name: 'Réglées' }).click()
  check('list: "Réglées" lists what was settled, by month of its due date', JSON.stringify(await groupTitles(page)) === '["Juin 2025"]' && JSON.stringify(await rowTitles(page)) === '["Déclaration d’impôts"]')
  check('list: a settled item has no "C’est fait"', (await page.getByRole('button', { name: 'Marquer comme fait' }).count()) === 0)

  // Keyboard: arrows move along the tabs.
  await page.getByRole('tab', { name: 'Réglées' }).focus()
  await page.keyboard.press('Home')
  check('list: Home goes back to the first tab', (await selected(page)).trim() === 'À venir')

  // Chips.
  const cats = page.getByRole('group', { name: 'Catégories' })
  const chipNames = (await cats.getByRole('button').allTextContents()).map((x) => x.trim())
  check('list: category chips in catalogue order after "Toutes"', JSON.stringify(chipNames) === '["Toutes","Agenda & famille","Voiture","Maison","Papiers officiels","Impôts & finances"]', JSON.stringify(chipNames))
  await cats.getByRole('button', { name: 'Voiture' }).click()
  check('list: a category keeps its items', JSON.stringify(await rowTitles(page)) === '["Contrôle technique","Assurance auto"]')
  await cats.getByRole('button', { name: 'Toutes' }).click()
  const famille = page.getByRole('group', { name: 'Thèmes' }).getByRole('button', { name: 'Famille' })
  check('list: only the themes in use are offered', (await page.getByRole('group', { name: 'Thèmes' }).getByRole('button').count()) === 1)
  await famille.click()
  check('list: a theme keeps its items and its chip wears the theme', JSON.stringify(await rowTitles(page)) === '["Stage de voile","Entretien chaudière"]' && (await famille.getAttribute('aria-pressed')) === 'true' && (await famille.getAttribute('style')).includes('background'))
  await famille.click()
  check('list: choosing the chosen theme again clears it', (await rowTitles(page)).length === 5)

  // Search over title and notes.
  const search = page.getByRole('searchbox', { name: 'Rechercher' })
  check('list: the search field says "Rechercher"', (await search.getAttribute('placeholder')) === 'Rechercher')
  await search.fill('  ETHIAS ')
  check('list: a word found only in the notes finds its item', JSON.stringify(await rowTitles(page)) === '["Assurance auto"]', JSON.stringify(await rowTitles(page)))
  await search.fill('zzz')
  check('list: nothing found shows "Rien par ici." and says the search found nothing', (await shows(page.getByText('Rien par ici.', { exact: true }))) && (await page.getByText('Aucun résultat pour «\u00a0zzz\u00a0»', { exact: true }).isVisible()) && (await page.getByText('Remdex veille, vous pouvez souffler.').count()) === 0)
  await page.getByRole('tab', { name: 'En retard' }).click()
  check('list: the empty overdue tab says "Rien en retard. Bravo !"', await shows(page.getByText('Rien en retard. Bravo !', { exact: true })))
  await page.getByRole('tab', { name: 'Réglées' }).click()
  check('list: the empty settled tab says "Rien de réglé pour l’instant."', await shows(page.getByText('Rien de réglé pour l’instant.', { exact: true })))
  await search.fill('')

  // The row's "C’est fait" completes without opening the sheet.
  await page.getByRole('tab', { name: 'À venir' }).click()
  await page.locator('.row').filter({ hasText: 'Passeport' }).getByRole('button', { name: 'Marquer comme fait' }).click()
  const settled = await shows(page.getByRole('status').getByText('« Passeport » est rangé dans l’historique.'))
  check('list: "C’est fait" on a row completes it without opening the sheet', settled && (await page.getByRole('dialog').count()) === 0)
  check('list: no page error', page.errors.length === 0, page.errors.join(' | '))
  await page.close()

  const narrow = await openPage(context, bridge, '/echeances', { size: NARROW })
  check('list (narrow): no "Ajouter" button in the header', (await narrow.getByRole('main').getByRole('link', { name: 'Ajouter', exact: true }).count()) === 0)
  await audit(narrow, 'list (narrow)')
  await screenshot(narrow, 'list-800x1000')
  await narrow.close()
}

async function english(context, bridge) {
  await must(bridge, 'set_setting', { key: 'lang', value: 'en' })
  const page = await openPage(context, bridge, '/echeances', { size: WIDE })
  await page.getByRole('heading', { level: 1, name: 'My deadlines' }).waitFor({ timeout: TIMEOUT })
  const first = page.locator('.group__title').first()
  check('list (English): the overdue group is "Overdue" in the alert colour', (await first.locator('span').first().textContent()) === 'Overdue' && (await first.evaluate((e) => getComputedStyle(e).color)) === RUBY)
  await page.evaluate(() => localStorage.removeItem('remdex-lang'))
  await page.close()
}

async function singleCategory(context) {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'themes', value: JSON.stringify([{ id: 'sport', name: 'Sport', color: '#7fc8a9', icon: 'Dumbbell' }]) })
  await seed(bridge, [
    { kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: '2026-04-02', theme: 'sport' },
    { kind: 'pneus', title: 'Pneus hiver', category: 'vehicule', dueDate: '2026-10-15' },
  ])
  const page = await context.newPage()
  await page.emulateMedia({ reducedMotion: 'reduce' })
  await page.goto(address(bridge, '/echeances'))
  await page.getByRole('heading', { level: 1 }).waitFor()
  check('list: one category only, no category chips; the used theme still shows', (await page.getByRole('group', { name: 'Catégories' }).count()) === 0 && (await page.getByRole('group', { name: 'Thèmes' }).getByRole('button', { name: 'Sport' }).count()) === 1)
  await page.close()
}

async function longList(context) {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  const inputs = Array.from({ length: 130 }, (_, i) => ({
    kind: 'autre',
    title: `Échéance ${String(i + 1).padStart(3, '0')}`,
    category: 'autre',
    dueDate: `2026-${String(4 + Math.floor(i / 28)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`,
    reminders: [7],
  }))
  await Promise.all(inputs.map((input) => must(bridge, 'save_deadline', { input })))
  const page = await openPage(context, bridge, '/echeances', { size: WIDE })
  await page.locator('.row').first().waitFor({ timeout: TIMEOUT })
  const first = await page.locator('.row').count()
  const april = await page.getByRole('region', { name: 'Avril 2026' }).locator('.group__count').textContent()
  check('long list: a first page of rows is drawn, the groups still count all their items', first === 30 && april === '28', `${first} rows, April ${april}`)
  for (let i = 0; i < 40 && (await page.locator('.row').count()) < 130; i++) {
    await page.mouse.wheel(0, 4000)
    await page.waitForTimeout(60)
  }
  const titles = await rowTitles(page)
  check('long list: scrolling to the end draws every row, in order', titles.length === 130 && titles[129] === 'Échéance 130', `${titles.length} rows`)
  await page.getByRole('searchbox', { name: 'Rechercher' }).fill('Échéance 12')
  check('long list: a search looks through every item, drawn or not', JSON.stringify(await rowTitles(page)) === JSON.stringify(['Échéance 120', 'Échéance 121', 'Échéance 122', 'Échéance 123', 'Échéance 124', 'Échéance 125', 'Échéance 126', 'Échéance 127', 'Échéance 128', 'Échéance 129']), JSON.stringify(await rowTitles(page)))
  await page.close()
}

// The search reads past accents and case, as the agenda's does; a settled row says it is settled, and when.
async function searchAndSettled(context, bridge) {
  await must(bridge, 'set_setting', { key: 'lang', value: 'fr' })
  await seed(bridge, [{ kind: 'autre', title: 'Fête de l’école', category: 'agenda', dueDate: '2026-06-20' }])
  // Settled ahead of its date: its badge once still counted the days to it.
  const early = await seed(bridge, [{ kind: 'assurance-habitation', title: 'Assurance habitation', category: 'maison', dueDate: '2026-04-03' }])
  await must(bridge, 'complete_deadline', { id: early[0].id })
  for (const size of [WIDE, { width: 390, height: 844 }]) {
    const at = `${size.width}x${size.height}`
    const page = await openPage(context, bridge, '/echeances', { size })
    const search = page.getByRole('searchbox', { name: 'Rechercher' })
    for (const q of ['ecole', 'ECOLE', "l'ecole"]) {
      await search.fill(q)
      check(`list at ${at}: "${q}" finds "Fête de l’école"`, JSON.stringify(await rowTitles(page)) === '["Fête de l’école"]', JSON.stringify(await rowTitles(page)))
    }
    await search.fill('xylophone')
    check(`list at ${at}: a search that finds nothing says so`, await shows(page.getByText('Aucun résultat pour «\u00a0xylophone\u00a0»', { exact: true })))
    await screenshot(page, `list-no-result-${at}`)
    await search.fill('')
    await page.getByRole('tab', { name: 'Réglées' }).click()
    const row = page.getByRole('main').locator('.row').filter({ hasText: 'Assurance habitation' })
    await row.waitFor({ timeout: TIMEOUT })
    const badge = await row.locator('.row__badge').textContent()
    check(`list at ${at}: a settled row says when it was settled, not the days to its date`, badge === 'Réglé le 10 mars 2026' && (await row.locator('.row__badge').getAttribute('class')).includes('row__badge--jade'), badge)
    await screenshot(page, `list-settled-${at}`)
    await page.close()
  }
}

export async function run(context) {
  const bridge = await seeded()
  await tabsAndGroups(context, bridge)
  await english(context, bridge)
  await searchAndSettled(context, bridge)
  await singleCategory(context)
  await longList(context)
}
