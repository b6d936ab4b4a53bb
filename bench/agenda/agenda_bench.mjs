// The agenda's month grid with 300 active items (40 weekly series, 60 renewing deadlines) in real
// Chromium against the devbridge: the time to build the month page (route change to the grid
// drawn) and to change month (button press to the next grid drawn), each the median of several runs.
// Run: node bench/agenda/agenda_bench.mjs (after `npm run build` in ui/; REMDEX_DEVBRIDGE names the binary).
// Targets: build under 50 ms, month change under 100 ms.
import { chromium } from '../../ui/node_modules/playwright-core/index.mjs'
import { CHROMIUM, cleanups, must, startBridge } from '../../ui/tests/browser/helpers.mjs'

const RUNS = Number(process.env.RUNS ?? 9)
const BUILD_MS = 50
const CHANGE_MS = 100
const THEMES = [
  { id: 'garde-b1', name: 'Garde', color: '#7fc8a9', icon: 'Users' },
  { id: 'sport-b2', name: 'Sport', color: '#8aa9e6', icon: 'Dumbbell' },
  { id: 'ecole-b3', name: 'École', color: '#f0b37e', icon: 'School' },
]

function pad(n) {
  return String(n).padStart(2, '0')
}
function day(offset) {
  const d = new Date(2026, 2, 10 + offset)
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

function input(i) {
  if (i < 40) {
    // Weekly series: custody weeks, week-ends and single days, some of them multi-day.
    const start = (i * 3) % 14
    const len = [0, 2, 6, 0][i % 4]
    return { kind: 'garde', title: `Série ${i}`, category: 'agenda', dueDate: day(start), endDate: len ? day(start + len) : null, repeatWeeks: 1 + (i % 4), theme: THEMES[i % 3].id, reminders: [1], dueTime: i % 2 ? '17:00' : null }
  }
  if (i < 100) return { kind: 'autre', title: `Renouvellement ${i}`, category: 'vehicule', dueDate: day(((i * 11) % 360) - 30), recurrenceMonths: [1, 3, 6, 12][i % 4], reminders: [7] }
  const offset = ((i * 37) % 500) - 60
  const multi = i % 9 === 0
  return { kind: 'autre', title: `Entrée ${i}`, category: i % 2 ? 'agenda' : 'maison', dueDate: day(offset), endDate: multi ? day(offset + 3) : null, theme: i % 5 === 0 ? THEMES[i % 3].id : null, reminders: [7], dueTime: i % 3 ? '09:30' : null }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

async function main() {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  // The sharing prompt would come up over the page midway through the runs.
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  await must(bridge, 'set_setting', { key: 'themes', value: JSON.stringify(THEMES) })
  // A few saves in flight at once: the devbridge answers one request at a time, and a crowd of
  // waiting connections overflows its queue.
  let nextItem = 0
  const saver = async () => {
    while (nextItem < 300) await must(bridge, 'save_deadline', { input: input(nextItem++) })
  }
  await Promise.all(Array.from({ length: 4 }, saver))
  const seeded = (await must(bridge, 'get_snapshot')).deadlines.length
  if (seeded !== 300) throw new Error(`seeded ${seeded} items, not 300`)
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu'] })
  cleanups.unshift(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 }, locale: 'fr-BE' })
  await page.emulateMedia({ reducedMotion: 'reduce' })
  await page.goto(`${bridge.base}/?token=${bridge.token}&nosplash`)
  await page.getByRole('heading', { level: 1 }).waitFor()
  // The agenda's code is loaded once before timing: the first visit also fetches its chunk.
  await page.evaluate(async () => {
    history.pushState({}, '', '/agenda')
    dispatchEvent(new PopStateEvent('popstate'))
    await new Promise((res) => {
      const wait = () => (document.querySelectorAll('.grid .cell').length === 42 ? res() : setTimeout(wait, 5))
      wait()
    })
  })

  const build = []
  for (let r = 0; r < RUNS; r++) {
    build.push(
      await page.evaluate(async () => {
        const painted = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)))
        history.pushState({}, '', '/')
        dispatchEvent(new PopStateEvent('popstate'))
        await new Promise((res) => {
          const wait = () => (document.querySelector('.grid') ? setTimeout(wait, 5) : res())
          wait()
        })
        await painted()
        const t0 = performance.now()
        history.pushState({}, '', '/agenda')
        dispatchEvent(new PopStateEvent('popstate'))
        await new Promise((res) => {
          const wait = () => (document.querySelectorAll('.grid .cell').length === 42 ? res() : requestAnimationFrame(wait))
          wait()
        })
        await painted()
        return performance.now() - t0
      }),
    )
  }

  const change = []
  for (let r = 0; r < RUNS; r++) {
    change.push(
      await page.evaluate(async (forward) => {
        const painted = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)))
        const first = () => document.querySelector('.grid .cell')?.getAttribute('data-day')
        const before = first()
        const t0 = performance.now()
        document.querySelector(`button[aria-label="${forward ? 'Mois suivant' : 'Mois précédent'}"]`).click()
        await new Promise((res) => {
          const wait = () => (first() !== before && document.querySelectorAll('.grid .cell').length === 42 ? res() : requestAnimationFrame(wait))
          wait()
        })
        await painted()
        return performance.now() - t0
      }, r % 4 < 2),
    )
  }
  const bands = await page.locator('.band').count()
  console.log(`items: 300 (40 weekly, 60 renewing), runs: ${RUNS}, bands in the last month: ${bands}`)
  console.log(`month page build: median ${median(build).toFixed(1)} ms  (runs ${build.map((x) => x.toFixed(0)).join(', ')})`)
  console.log(`month change:     median ${median(change).toFixed(1)} ms  (runs ${change.map((x) => x.toFixed(0)).join(', ')})`)
  const ok = median(build) < BUILD_MS && median(change) < CHANGE_MS
  console.log(ok ? `PASS build under ${BUILD_MS} ms, change under ${CHANGE_MS} ms` : 'OVER target')
  return ok
}

let ok = false
try {
  ok = await main()
} finally {
  for (const c of cleanups) {
    try {
      await c()
    } catch {
      // keep cleaning up
    }
  }
}
process.exit(ok ? 0 : 1)
