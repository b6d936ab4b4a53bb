// The budget and history pages against the devbridge: a monthly plan and a late insurance, bars as
// buttons with their names and tooltips, the detail panel, items without amount, the empty budget;
// the history timeline and its yearly count across the new year. Screenshots at both widths.
import { check, must, screenshot, startBridge, testControl, TIMEOUT } from './helpers.mjs'
import { audit, NARROW, openPage, seed, shows, sizeName, SIZES, WIDE } from './pagekit.mjs'

const norm = (s) => (s ?? '').replace(/\s+/g, ' ').trim()
const textOf = async (locator) => norm(await locator.textContent())
// Each text of the elements, its pieces joined by one space (what a reader hears, before styling).
const pieces = (locator) =>
  locator.evaluateAll((els) =>
    els.map((el) => {
      const out = []
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT)
      while (walk.nextNode()) out.push(walk.currentNode.textContent.replace(/\s+/g, ' ').trim())
      return out.filter(Boolean).join(' ')
    }),
  )

async function budget(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await seed(bridge, [
    { kind: 'abonnement', title: 'Netflix', category: 'abonnements', dueDate: '2026-03-12', recurrenceMonths: 1, amount: 13.99 },
    // Due two months ago, no renewal: one late payment today.
    { kind: 'assurance-auto', title: 'Assurance auto', category: 'vehicule', dueDate: '2026-01-10', amount: 684 },
    // Thirteen months ahead: outside the window.
    { kind: 'garantie', title: 'Garantie four', category: 'garanties', dueDate: '2027-04-10', amount: 500 },
    { kind: 'passeport', title: 'Passeport', category: 'papiers', dueDate: '2026-06-01' },
    { kind: 'eid', title: 'Carte d’identité', category: 'papiers', dueDate: '2026-08-01', amount: 0 },
    // Nobody pays for these: the budget never asks their amount.
    { kind: 'garde', title: 'Semaine chez Papa', category: 'agenda', dueDate: '2026-03-13', endDate: '2026-03-20', repeatWeeks: 2 },
    { kind: 'evenement', title: 'Spectacle de l’école', category: 'agenda', dueDate: '2026-05-22' },
    { kind: 'anniversaire', title: 'Anniversaire de Maman', category: 'proches', dueDate: '2026-04-02', recurrenceMonths: 12 },
  ])
  const page = await openPage(context, bridge, '/budget', { size: WIDE })
  check('budget: the title and its gold half', (await textOf(page.getByRole('heading', { level: 1 }))) === 'Ce que vous coûtent vos échéances')
  const cards = await pieces(page.locator('.budget__card'))
  check(
    'budget: 852 € over 12 months, 71 € a month, busiest March at 698 €',
    JSON.stringify(cards) === JSON.stringify(['Sur 12 mois 852 €', 'En moyenne par mois 71 €', 'Mois le plus chargé 698 € Mars 2026 : à anticiper']),
    JSON.stringify(cards),
  )
  const chart = page.getByRole('group', { name: 'Montants par mois' })
  const bars = chart.getByRole('button')
  const names = (await bars.evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')))).map(norm)
  check(
    'budget: twelve bars named by month and total, from this month',
    names.length === 12 && names[0] === 'Mars 2026 : 698 €' && names[1] === 'Avril 2026 : 14 €' && names[11] === 'Février 2027 : 14 €',
    JSON.stringify(names),
  )
  check('budget: the busiest month is selected on opening', (await bars.nth(0).getAttribute('aria-pressed')) === 'true')
  check('budget: the scale is written at the top', (await textOf(page.locator('.chart__scale'))) === '698 €')
  const heights = await page.locator('.chart__fill').evaluateAll((els) => els.map((e) => e.style.height))
  check('budget: the busiest bar is full, a 14 € month a little over 2 %', heights[0] === '100%' && heights[1].startsWith('2.0'), JSON.stringify(heights.slice(0, 2)))

  await bars.nth(1).hover()
  const tip = page.getByRole('tooltip')
  check('budget: hovering a bar shows its month, total with cents and "1 paiement"', (await shows(tip)) && (await pieces(tip))[0] === 'Avril 2026 13,99 € 1 paiement', JSON.stringify(await pieces(tip)))
  await bars.nth(0).focus()
  check('budget: focusing a bar shows its tooltip too', (await pieces(page.getByRole('tooltip')))[0] === 'Mars 2026 697,99 € 2 paiements')

  const detail = page.getByRole('region', { name: 'Détail' })
  const lines = await pieces(detail.locator('.detail__line'))
  check(
    'budget: March’s detail holds the late insurance and the plan, with cents',
    (await textOf(detail.locator('.detail__month'))) === 'Mars 2026' &&
      JSON.stringify(lines) === JSON.stringify(['Assurance auto En retard 684,00 €', 'Netflix Jeudi 12 mars 13,99 €']),
    JSON.stringify(lines),
  )
  check('budget: "En retard" is red', (await detail.getByText('En retard').evaluate((e) => getComputedStyle(e).color)) === 'rgb(229, 122, 126)')
  const box = await detail.boundingBox()
  check('budget: from 1,320 px the detail panel is 380 px wide beside the charts', Math.round(box.width) === 380 && box.y < (await chart.boundingBox()).y, JSON.stringify(box))

  const cats = await pieces(page.getByRole('region', { name: 'Par catégorie' }).locator('li'))
  check('budget: categories largest first', JSON.stringify(cats) === JSON.stringify(['Voiture 684 €', 'Abonnements 168 €']), JSON.stringify(cats))
  check(
    'budget at 1440x900: two items without an amount (the zero one included), as chips; no custody week, school show or birthday',
    (await shows(page.getByText('2 échéances n’ont pas de montant : ajoutez-le dans leur fiche pour un budget complet.'))) &&
      JSON.stringify((await page.locator('.budget__missing .chip').allTextContents()).map(norm)) === '["Passeport","Carte d’identité"]',
  )
  await audit(page, 'budget (wide)')
  await screenshot(page, 'budget-1440x900')

  await bars.nth(4).click()
  check('budget: a bar selects its month', (await textOf(detail.locator('.detail__month'))) === 'Juillet 2026' && (await bars.nth(4).getAttribute('aria-pressed')) === 'true')
  await detail.getByRole('button', { name: /Netflix/ }).click()
  check('budget: a detail line opens the sheet', await shows(page.getByRole('dialog', { name: 'Netflix' })))
  await page.keyboard.press('Escape')
  await page.locator('.budget__missing').getByRole('button', { name: 'Passeport' }).click()
  check('budget: a chip without amount opens its sheet', await shows(page.getByRole('dialog', { name: 'Passeport' })))
  await page.keyboard.press('Escape')
  check('budget: no page error', page.errors.length === 0, page.errors.join(' | '))
  await page.setViewportSize(NARROW)
  await page.locator('.budget__body--side').waitFor({ state: 'detached', timeout: 5000 }).catch(() => {})
  const under = await detail.boundingBox()
  check('budget (narrow): the detail panel sits below the charts', under.y > (await chart.boundingBox()).y)
  await audit(page, 'budget (narrow)')
  await page.evaluate(() => scrollTo(0, 0))
  await screenshot(page, 'budget-800x1000')
  await page.close()
}

async function emptyBudget(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  const page = await openPage(context, bridge, '/budget')
  check(
    'empty budget: the invitation and "Voir mes échéances"',
    (await shows(page.getByText('Aucun montant pour l’instant'))) &&
      (await page.getByRole('link', { name: 'Voir mes échéances' }).getAttribute('href')) === '/echeances' &&
      (await page.getByRole('group', { name: 'Montants par mois' }).count()) === 0,
  )
  for (const size of SIZES) {
    await page.setViewportSize(size)
    await screenshot(page, `budget-empty-${sizeName(size)}`)
  }
  await page.close()
}

async function history(context) {
  const bridge = await startBridge({ clock: '2025-12-31T18:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  const [oldYear, newYear, later] = await seed(bridge, [
    { kind: 'impots', title: 'Déclaration d’impôts', category: 'finances', dueDate: '2025-12-30' },
    { kind: 'ct', title: 'Contrôle technique', category: 'vehicule', dueDate: '2026-01-01' },
    { kind: 'ramonage', title: 'Ramonage', category: 'maison', dueDate: '2026-01-05' },
  ])
  const empty = await openPage(context, bridge, '/historique')
  check('history: empty, it says so', (await shows(empty.getByText('Votre historique est encore vierge.'))) && (await empty.getByText('Quand vous marquerez une échéance « C’est fait », elle apparaîtra ici.').isVisible()))
  await screenshot(empty, 'history-empty-1440x900')
  await empty.close()

  await must(bridge, 'complete_deadline', { id: oldYear.id })
  await testControl(bridge, 'POST', '/test/clock', { now: '2026-01-01T00:00:05' })
  await must(bridge, 'complete_deadline', { id: newYear.id })
  await testControl(bridge, 'POST', '/test/clock', { now: '2026-01-02T10:00:00' })

  const page = await openPage(context, bridge, '/historique')
  const count = page.locator('.history__count')
  await count.waitFor({ timeout: TIMEOUT })
  check('history: settled on 31 December it does not count this year: "1 échéance réglée cette année."', (await textOf(count)) === '1 échéance réglée cette année. Rien d’oublié.', await textOf(count))
  const items = await pieces(page.locator('.timeline__item'))
  check(
    'history: the timeline in snapshot order, with the due date met and the day it was settled',
    items.length === 2 &&
      items.some((x) => x === 'Déclaration d’impôts Échéance du 30 décembre 2025 Réglé le 31 déc. 2025') &&
      items.some((x) => x === 'Contrôle technique Échéance du 1er janvier 2026 Réglé le 1 janv. 2026'),
    JSON.stringify(items),
  )
  await page.locator('.timeline__item').filter({ hasText: 'Contrôle technique' }).getByRole('button').click()
  check('history: an entry opens its item’s sheet', await shows(page.getByRole('dialog', { name: 'Contrôle technique' })))
  await page.keyboard.press('Escape')

  await must(bridge, 'complete_deadline', { id: later.id })
  await page.reload()
  await count.waitFor({ timeout: TIMEOUT })
  check('history: two this year read "échéances réglées cette année."', (await textOf(count)) === '2 échéances réglées cette année. Rien d’oublié.', await textOf(count))
  for (const size of SIZES) {
    await page.setViewportSize(size)
    await page.waitForTimeout(150)
    await audit(page, `history at ${sizeName(size)}`)
    await screenshot(page, `history-${sizeName(size)}`)
  }
  check('history: no page error', page.errors.length === 0, page.errors.join(' | '))
  await page.close()
}

export async function run(context) {
  await budget(context)
  await emptyBudget(context)
  await history(context)
}
