// The custody planner in the add form: each rhythm saved and read back from the snapshot, the
// other parent's weeks left out on request, theme reuse and creation, audits and screenshots.
import { check, must, screenshot, snapshot, startBridge, TIMEOUT, until } from './helpers.mjs'
import { audit, shows, startBridgeOn } from './pagekit.mjs'
import { openAt, setDate, toastShown } from './addShared.mjs'
import { startServerWithData, toast } from './settingsKit.mjs'

const CLOCK = '2026-03-10T10:00:00' // a Tuesday

async function fresh(themes) {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  if (themes) await must(bridge, 'set_setting', { key: 'themes', value: JSON.stringify(themes) })
  return bridge
}

// The core stores an empty reminder list as its default one, so the other parent's series is read back by its kind only.
const brief = (items) => items.map((d) => [d.kind, d.title, d.dueDate, d.endDate, d.repeatWeeks, d.dueTime, d.kind === 'garde' ? JSON.stringify(d.reminders) : '-']).sort((a, b) => (a[2] < b[2] ? -1 : 1))

async function plan(context, bridge, { rhythm, question, answer, kids = '', other = '', steps, size }) {
  const page = await openAt(context, bridge, '/ajouter?kind=garde', size)
  await page.getByRole('group', { name: 'Le rythme' }).waitFor({ timeout: TIMEOUT })
  if (kids) await page.getByLabel('Les enfants', { exact: true }).fill(kids)
  if (other) await page.getByLabel('L’autre parent', { exact: true }).fill(other)
  if (rhythm) await page.locator('.rhythm', { has: page.locator('.rhythm__label', { hasText: new RegExp(`^${rhythm.replace('+', '\\+')}$`) }) }).click()
  if (steps) await steps(page)
  if (answer) await setDate(page, question, answer)
  return page
}

async function saveAndRead(page, bridge, count) {
  await page.locator('.cpreview__save').click()
  await until(async () => (await snapshot(bridge)).deadlines.length >= count, 5000).catch(() => {})
  return snapshot(bridge)
}

async function rhythms(context) {
  // Alternate weeks, arriving on a Friday, with screenshots at both sizes.
  {
    const bridge = await fresh([{ id: 'ga-1', name: 'Garde alternée', color: '#f0b37e', icon: 'House' }])
    const q = 'Quand a lieu le prochain échange ?'
    const page = await plan(context, bridge, { kids: 'Léo et Emma', other: 'Thomas', answer: '2026-03-13', question: q })
    const first = await page.locator('.first-stay').textContent()
    check('custody: the first stay line names the home week', first?.replace(/\s+/g, ' ').trim() === 'Premier passage chez vous : vendredi 13 mars → jeudi 19 mars', first)
    check('custody: the help line shows for alternate weeks', (await page.getByText('Le jour où les enfants arrivent chez vous (ou repartent). Remdex en déduit tout le calendrier.').count()) === 1)
    const marks = await page.locator('.cday').evaluateAll((els) => els.slice(0, 21).map((e) => (e.classList.contains('cday--mine') ? 'm' : e.classList.contains('cday--other') ? 'o' : 'n')).join(''))
    check('custody: the preview colours home weeks and hatches Thomas’s', marks === 'nnnnmmmmmmmooooooommm', marks)
    const months = await page.locator('.cday').evaluateAll((els) => els.flatMap((e, i) => (e.querySelector('.cday__month') ? [`${i}:${e.textContent}`] : [])))
    check('custody: the preview shows where each month starts', JSON.stringify(months) === JSON.stringify(['0:mars9', '23:avr.1', '53:mai1']), JSON.stringify(months))
    check('custody: the legend names the other parent', (await page.locator('.clegend').textContent())?.includes('chez Thomas'))
    await audit(page, 'custody planner (wide)')
    await screenshot(page, 'custody-1440x900')
    const snap = await saveAndRead(page, bridge, 2)
    check(
      'custody: alternate weeks save home and other-parent series every 2 weeks with the existing "garde" theme',
      JSON.stringify(brief(snap.deadlines)) ===
        JSON.stringify([
          ['garde', 'Léo et Emma chez moi', '2026-03-13', '2026-03-19', 2, '17:00', '[1]'],
          ['garde-autre', 'Léo et Emma chez Thomas', '2026-03-20', '2026-03-26', 2, '17:00', '-'],
        ]) &&
        snap.deadlines.every((d) => d.theme === 'ga-1' && d.category === 'agenda'),
      JSON.stringify(brief(snap.deadlines)),
    )
    check('custody: no new theme when a "garde" theme exists', JSON.parse(snap.settings.themes).length === 1)
    check('custody: the toast names the theme', await toastShown(page, 'Garde enregistrée ✦', 'Toute l’année est dans votre agenda, avec le thème « Garde alternée ».'))
    await page.close()
    const narrow = await plan(context, bridge, { rhythm: 'Un week-end sur deux', answer: '2026-03-10', question: 'Quel est votre prochain week-end avec les enfants ?', size: { width: 800, height: 1000 } })
    await screenshot(narrow, 'custody-800x1000')
    await audit(narrow, 'custody planner (narrow)')
    await narrow.close()
  }

  const cases = [
    {
      name: 'alternate weeks, leaving, other parent unchecked',
      opts: {
        answer: '2026-03-13',
        question: 'Quand a lieu le prochain échange ?',
        steps: async (page) => {
          await page.getByRole('button', { name: 'Ils repartent de chez moi' }).click()
          await page.getByRole('checkbox', { name: 'Afficher aussi les semaines chez l’autre parent' }).click()
        },
      },
      want: [['garde', 'Les enfants chez moi', '2026-03-20', '2026-03-26', 2, '17:00', '[1]']],
    },
    {
      name: 'weekend from a Tuesday',
      opts: { rhythm: 'Un week-end sur deux', answer: '2026-03-10', question: 'Quel est votre prochain week-end avec les enfants ?' },
      want: [['garde', 'Les enfants chez moi (week-end)', '2026-03-13', '2026-03-15', 2, '17:00', '[1]']],
    },
    {
      name: 'weekend and Wednesday',
      opts: { rhythm: 'Un week-end sur deux + le mercredi', answer: '2026-03-21', question: 'Quel est votre prochain week-end avec les enfants ?', kids: 'Léo' },
      want: [
        ['garde', 'Léo chez moi (mercredi)', '2026-03-11', null, 1, '17:00', '[1]'],
        ['garde', 'Léo chez moi (week-end)', '2026-03-20', '2026-03-22', 2, '17:00', '[1]'],
      ],
    },
    {
      name: 'every Wednesday',
      opts: { rhythm: 'Chaque mercredi', answer: '2026-03-12', question: 'À partir de quelle semaine ?' },
      want: [['garde', 'Les enfants chez moi (mercredi)', '2026-03-18', null, 1, '17:00', '[1]']],
    },
    {
      name: 'free rhythm every week for 7 days gives 6 days',
      opts: {
        rhythm: 'Autre rythme',
        answer: '2026-03-16',
        question: 'Quel est le premier jour chez vous ?',
        steps: async (page) => {
          await page.getByLabel('Toutes les', { exact: true }).selectOption('1')
          await page.getByLabel('pendant', { exact: true }).selectOption('6')
        },
      },
      want: [['garde', 'Les enfants chez moi', '2026-03-16', '2026-03-21', 1, '17:00', '[1]']],
    },
  ]
  for (const c of cases) {
    const bridge = await fresh(null)
    const page = await plan(context, bridge, c.opts)
    const snap = await saveAndRead(page, bridge, c.want.length)
    const themes = JSON.parse(snap.settings.themes ?? '[]')
    check(`custody: ${c.name}`, JSON.stringify(brief(snap.deadlines)) === JSON.stringify(c.want), JSON.stringify(brief(snap.deadlines)))
    check(
      `custody: ${c.name}: a theme "Garde des enfants" is created and used`,
      themes.length === 1 && themes[0].name === 'Garde des enfants' && themes[0].color === '#7fc8a9' && themes[0].icon === 'Users' && snap.deadlines.every((d) => d.theme === themes[0].id),
      JSON.stringify(themes),
    )
    await page.close()
  }

  // Saved series read back on the agenda: home weeks in the grid.
  const bridge = await fresh(null)
  const page = await plan(context, bridge, { answer: '2026-03-13', question: 'Quand a lieu le prochain échange ?' })
  await saveAndRead(page, bridge, 2)
  await page.goto(`${bridge.base}/agenda?token=${bridge.token}`)
  await page.locator('.grid').waitFor({ timeout: TIMEOUT })
  check('custody: the agenda shows the home week and the other parent’s striped', (await page.locator('[data-day="2026-03-20"] .band--other').count()) === 1 && (await page.locator('[data-day="2026-03-13"] .band:not(.band--other)').count()) === 1)
  await page.close()
}

// After saving, the planner offers to share the custody theme: a shared calendar is created
// (or opened when one exists) and shown in the settings, published with the saved series.
async function share(context) {
  const server = await startServerWithData()
  const bridge = await startBridgeOn(server.url, { clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  await must(bridge, 'set_setting', { key: 'themes', value: JSON.stringify([{ id: 'ga-1', name: 'Garde alternée', color: '#f0b37e', icon: 'House' }]) })
  for (const round of ['created', 'opened']) {
    const page = await plan(context, bridge, { kids: 'Léo', other: 'Thomas', answer: '2026-03-13', question: 'Quand a lieu le prochain échange ?' })
    await page.locator('.cpreview__save').click()
    const offer = toast(page, 'Garde enregistrée ✦').getByRole('button', { name: 'Partager ce planning avec l’autre parent' })
    check(`custody: the saved toast offers to share the planning (${round})`, await shows(offer, TIMEOUT))
    await offer.click()
    const item = page.locator('#agenda').getByRole('listitem', { name: 'Pour Thomas' })
    check(`custody: sharing leads to the settings with the calendar "Pour Thomas" (${round})`, (await shows(item, TIMEOUT)) && new URL(page.url()).pathname === '/reglages')
    const feeds = await must(bridge, 'shared_feeds')
    check(`custody: one shared calendar of the custody theme (${round})`, feeds.length === 1 && JSON.stringify(feeds[0].themeIds) === '["ga-1"]', JSON.stringify(feeds))
    const published = await (await fetch(feeds[0].url)).text()
    const events = published.split('BEGIN:VEVENT').length - 1
    check(`custody: the shared calendar holds the saved series (${round})`, published.includes('SUMMARY:Léo chez moi') && events === (round === 'created' ? 2 : 4), `${events} events`)
    if (round === 'opened') {
      await page.waitForTimeout(1200)
      await screenshot(page, 'custody-shared-1440x900')
    }
    await page.close()
  }
}

export async function run(context) {
  await rhythms(context)
  await share(context)
}
