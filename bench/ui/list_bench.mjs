// The list page with 2,000 items in real Chromium against the devbridge: the time to render the page
// (route change to the rows drawn) and to apply one search keystroke, each the median of several runs.
// Each render starts from the home page on screen, as a click on the side bar would: the clock starts
// once the home page's frame has been drawn, not while it is still being drawn.
// Run: node bench/ui/list_bench.mjs (after `npm run build` in ui/; REMDEX_DEVBRIDGE names the binary).
// Target: each median under 100 ms.
import { loadavg } from 'node:os'
import { chromium } from '../../ui/node_modules/playwright-core/index.mjs'
import { CHROMIUM, cleanups } from '../../ui/tests/browser/helpers.mjs'
import { benchBridge, benchDay, seedItems } from './seed.mjs'

const N = Number(process.env.ITEMS ?? 2000)
const RUNS = Number(process.env.RUNS ?? 9)
const TARGET_MS = 100
// The list draws this many rows at first, more as the end comes near (LIST_PAGE in the page's code).
const FIRST_ROWS = 30
// Deadlines only: an agenda entry whose day is past leaves the list, and every row must be drawn.
const CATEGORIES = ['vehicule', 'maison', 'papiers', 'finances', 'garanties', 'abonnements', 'sante', 'proches']
const WORDS = ['assurance', 'contrôle', 'entretien', 'abonnement', 'garantie', 'rendez-vous', 'vaccin', 'impôts']

function input(i) {
  const category = CATEGORIES[i % CATEGORIES.length]
  return {
    kind: 'autre',
    title: `${WORDS[i % WORDS.length]} ${i}`,
    category,
    dueDate: benchDay(((i * 37) % 900) - 60),
    reminders: [7],
    notes: i % 10 === 0 ? `note ${i} dossier` : null,
    recurrenceMonths: i % 3 === 0 ? 12 : null,
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

async function main() {
  const bridge = await seedItems(await benchBridge(), N, input)
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu'] })
  cleanups.unshift(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 }, locale: 'fr-BE' })
  await page.emulateMedia({ reducedMotion: 'reduce' })
  await page.goto(`${bridge.base}/?token=${bridge.token}&nosplash`)
  await page.getByRole('heading', { level: 1 }).waitFor()

  // Each step is timed in the page, up to the frame drawn after it (a frame, then a task).
  const render = []
  for (let r = 0; r < RUNS; r++) {
    const ms = await page.evaluate(async (n) => {
      const painted = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)))
      history.pushState({}, '', '/')
      dispatchEvent(new PopStateEvent('popstate'))
      await new Promise((res) => {
        const wait = () => (document.querySelector('.home') ? res() : setTimeout(wait, 5))
        wait()
      })
      await painted()
      // The frame callback comes before the frame's drawing ends on other threads; the next frame
      // comes only once it has ended.
      await painted()
      const t0 = performance.now()
      history.pushState({}, '', '/echeances')
      dispatchEvent(new PopStateEvent('popstate'))
      await new Promise((res, rej) => {
        const give = performance.now() + 10_000
        const wait = () => {
          if (document.querySelectorAll('.row').length >= n) res()
          else if (performance.now() > give) rej(new Error(`fewer than ${n} rows`))
          else requestAnimationFrame(wait)
        }
        wait()
      })
      await painted()
      return performance.now() - t0
    }, Math.min(N, FIRST_ROWS))
    render.push(ms)
  }

  const keystroke = []
  for (let r = 0; r < RUNS; r++) {
    const ms = await page.evaluate(async (word) => {
      const painted = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)))
      const field = document.querySelector('input[type="search"]')
      const type = (v) => {
        field.value = v
        field.dispatchEvent(new Event('input', { bubbles: true }))
      }
      type('')
      await painted()
      // The first letter of a word: the keystroke that changes the most rows.
      const t0 = performance.now()
      type(word)
      await painted()
      return performance.now() - t0
    }, WORDS[r % WORDS.length].slice(0, 1 + (r % 3)))
    keystroke.push(ms)
  }
  const shown = await page.locator('.row').count()
  // The whole list is still there: scrolling to its end draws every row.
  await page.locator('input[type="search"]').fill('')
  for (let i = 0; i < 200 && (await page.locator('.row').count()) < N; i++) {
    await page.mouse.wheel(0, 20000)
    await page.waitForTimeout(30)
  }
  const all = await page.locator('.row').count()
  console.log(`rows drawn after scrolling to the end: ${all} of ${N}`)
  const rows = { render: median(render), keystroke: median(keystroke) }
  console.log(`items: ${N}, runs: ${RUNS}, rows after the last search: ${shown}`)
  console.log(`list page render:  median ${rows.render.toFixed(1)} ms  (runs ${render.map((x) => x.toFixed(0)).join(', ')})`)
  console.log(`search keystroke:  median ${rows.keystroke.toFixed(1)} ms  (runs ${keystroke.map((x) => x.toFixed(0)).join(', ')})`)
  const ok = rows.render < TARGET_MS && rows.keystroke < TARGET_MS && all === N
  console.log(`load average: ${loadavg().map((x) => x.toFixed(2)).join(', ')} (figures under load are noisy)`)
  console.log(ok ? `PASS both under ${TARGET_MS} ms` : `OVER the ${TARGET_MS} ms target`)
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
