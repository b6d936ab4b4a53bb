// The agenda's month grid with 300 active items (40 weekly series, 60 renewing deadlines) in real
// Chromium against the devbridge: the time to build the month page (route change to the grid
// drawn, and apart from it the page's own part: its setup to the grid drawn, without the route
// change and the home page's unmount) and to change month (button press to the next grid drawn),
// each the median of several runs. Each timed wait ends once the grid holds the month's bands and
// one-day entries. Reduced motion: the month's slide would otherwise hold the new grid back by design.
// Each build starts from a home page that has rested SETTLE_MS (250 by default; 0 as before, one
// frame after it is drawn, when its own drawing still runs beside the build).
// A run ends when the frame that draws the complete grid has painted: the first animation frame
// that finds the grid complete, then the task after that frame's style, layout and paint. The
// start of the frame after it is printed too (the end used until now: it adds the wait for the
// next frame's tick, up to one frame of the display's rate).
// The first builds of a fresh page are slower than the later ones (printed apart): until its heap
// has grown to what the page needs, the browser hands freshly mapped memory to each build's
// elements and layout, and touching it costs page faults (the renderer's minor faults during each
// build are printed: about 900 per build at first, 200 later; a first touch of a page cost ~18 µs
// on the machine where this was written).
// Run: node bench/agenda/agenda_bench.mjs (after `npm run build` in ui/; REMDEX_DEVBRIDGE names the binary).
// Targets: build under 50 ms, month change under 100 ms.
import { chromium } from '../../ui/node_modules/playwright-core/index.mjs'
import { CHROMIUM, cleanups } from '../../ui/tests/browser/helpers.mjs'
import { readdirSync, readFileSync } from 'node:fs'
import { seededBridge } from './seed.mjs'

const RUNS = Number(process.env.RUNS ?? 9)
// How long the home page rests before each build is timed; SETTLE_MS=0 starts one frame after it is
// drawn, and the page-fault reading's round trip (a millisecond or two).
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 250)
const BUILD_MS = 50
const CHANGE_MS = 100
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

/** Minor page faults of the browser's renderer processes so far (Linux; 0 elsewhere). */
function rendererFaults() {
  let faults = 0
  try {
    for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
      try {
        if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
        faults += Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[7])
      } catch {
        // a process that ended meanwhile
      }
    }
  } catch {
    // no /proc
  }
  return faults
}

async function main() {
  const bridge = await seededBridge()
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu'] })
  cleanups.unshift(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 }, locale: 'fr-BE' })
  await page.emulateMedia({ reducedMotion: 'reduce' })
  // Read before and after each timed build; asking costs a round trip, taken before the clock starts.
  await page.exposeFunction('rendererFaults', rendererFaults)
  await page.goto(`${bridge.base}/?token=${bridge.token}&nosplash`)
  await page.getByRole('heading', { level: 1 }).waitFor()
  // The end of a timed run: the frame that finds `complete()` true draws it; a task queued from that
  // frame's callback runs once its style, layout and paint are done. `next` is the next frame's start.
  await page.evaluate(() => {
    window.drawnFrame = (complete) =>
      new Promise((res) => {
        let drawn = 0
        const check = () => {
          if (!complete()) return requestAnimationFrame(check)
          setTimeout(() => (drawn = performance.now()), 0)
          requestAnimationFrame(() => setTimeout(() => res({ drawn, next: performance.now() }), 0))
        }
        requestAnimationFrame(check)
      })
  })
  // The agenda's code is loaded once before timing: the first visit also fetches its chunk.
  await page.evaluate(async () => {
    history.pushState({}, '', '/agenda')
    dispatchEvent(new PopStateEvent('popstate'))
    await new Promise((res) => {
      const wait = () => (document.querySelectorAll('.grid .cell').length === 42 ? res() : setTimeout(wait, 5))
      wait()
    })
  })

  // What a settled grid holds for each month the runs show (the first drawn day names it): the
  // timed waits end only once the grid holds that many bands and one-day entries.
  const expected = {}
  const settle = () => page.waitForTimeout(400)
  const content = () => page.evaluate(() => [document.querySelector('.grid .cell')?.getAttribute('data-day'), document.querySelectorAll('.grid .band').length, document.querySelectorAll('.grid .pill').length])
  for (const dir of ['Mois suivant', 'Mois suivant', 'Mois précédent', 'Mois précédent', null]) {
    await settle()
    const [first, bands, pills] = await content()
    expected[first] = { bands, pills }
    if (dir) await page.locator(`button[aria-label="${dir}"]`).click()
  }
  if (Object.values(expected).some((e) => !e.bands || !e.pills)) throw new Error(`a month without bands or entries: ${JSON.stringify(expected)}`)

  const build = []
  for (let r = 0; r < RUNS; r++) {
    build.push(
      await page.evaluate(async ([expected, settleMs]) => {
        const painted = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)))
        const complete = () => {
          const want = expected[document.querySelector('.grid .cell')?.getAttribute('data-day')]
          return !!want && document.querySelectorAll('.grid .cell').length === 42 && document.querySelectorAll('.grid .band').length === want.bands && document.querySelectorAll('.grid .pill').length === want.pills
        }
        history.pushState({}, '', '/')
        dispatchEvent(new PopStateEvent('popstate'))
        await new Promise((res) => {
          const wait = () => (document.querySelector('.grid') ? setTimeout(wait, 5) : res())
          wait()
        })
        await painted()
        // The home page settled first: its own drawing (raster, decodes) is done on other threads
        // after its frame, and a user does not open the agenda within a frame of the home page.
        if (settleMs) await new Promise((res) => setTimeout(res, settleMs))
        performance.clearMarks('agenda-setup')
        const faults = await window.rendererFaults()
        const t0 = performance.now()
        history.pushState({}, '', '/agenda')
        dispatchEvent(new PopStateEvent('popstate'))
        const { drawn, next } = await window.drawnFrame(complete)
        const setup = performance.getEntriesByName('agenda-setup').at(-1)?.startTime ?? t0
        return { route: drawn - t0, page: drawn - setup, next: next - t0, faults: (await window.rendererFaults()) - faults }
      }, [expected, SETTLE_MS]),
    )
  }

  const change = []
  for (let r = 0; r < RUNS; r++) {
    change.push(
      await page.evaluate(async ([forward, expected]) => {
        const complete = () => {
          const want = expected[first()]
          return !!want && document.querySelectorAll('.grid .cell').length === 42 && document.querySelectorAll('.grid .band').length === want.bands && document.querySelectorAll('.grid .pill').length === want.pills
        }
        const first = () => document.querySelector('.grid .cell')?.getAttribute('data-day')
        const before = first()
        const t0 = performance.now()
        document.querySelector(`button[aria-label="${forward ? 'Mois suivant' : 'Mois précédent'}"]`).click()
        const { drawn, next } = await window.drawnFrame(() => first() !== before && complete())
        return { drawn: drawn - t0, next: next - t0 }
      }, [r % 4 < 2, expected]),
    )
  }
  const bands = await page.locator('.band').count()
  console.log(`items: 300 (40 weekly, 60 renewing), runs: ${RUNS}, home page settled ${SETTLE_MS} ms before each build, bands in the last month: ${bands}, waited for: ${JSON.stringify(expected)}`)
  const route = build.map((b) => b.route)
  const own = build.map((b) => b.page)
  const drawn = change.map((c) => c.drawn)
  const runs = (xs) => xs.map((x) => x.toFixed(0)).join(', ')
  const FIRST = Math.min(10, Math.floor(RUNS / 2))
  console.log(`month page build: median ${median(route).toFixed(1)} ms  (runs ${runs(route)})`)
  const faults = build.map((b) => b.faults)
  console.log(`  first ${FIRST} builds: median ${median(route.slice(0, FIRST)).toFixed(1)} ms; the later ones: median ${median(route.slice(FIRST)).toFixed(1)} ms`)
  console.log(`  renderer's minor page faults per build: median ${median(faults.slice(0, FIRST))} in the first ${FIRST}, ${median(faults.slice(FIRST))} in the later ones`)
  console.log(`  of which the page itself (its setup to the grid drawn): median ${median(own).toFixed(1)} ms  (runs ${runs(own)})`)
  console.log(`  to the next frame's start: median ${median(build.map((b) => b.next)).toFixed(1)} ms`)
  console.log(`month change:     median ${median(drawn).toFixed(1)} ms  (runs ${runs(drawn)})`)
  console.log(`  to the next frame's start: median ${median(change.map((c) => c.next)).toFixed(1)} ms`)
  const ok = median(route) < BUILD_MS && median(drawn) < CHANGE_MS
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
