// Two builds of the interface side by side on the bench's household: the month page's build in
// each, turn about, with the main thread's time by phase from Chromium's trace (the evaluate that
// changes route and builds the page, then style, layout, prepaint, paint, layerize). On a machine
// shared with other work the wall times drift with its load; a change shows in the phases of runs
// taken side by side long before it shows in two benches taken minutes apart.
// Run: node bench/agenda/agenda_ab.mjs DIST_A DIST_B (each a `npx vite build --outDir …` folder;
// REMDEX_DEVBRIDGE names the binary, RUNS the runs of each, 9 by default). Prints medians.
import { spawn } from 'node:child_process'
import { createInterface } from 'node:readline'
import { chromium } from '../../ui/node_modules/playwright-core/index.mjs'
import { BRIDGE, CHROMIUM, cleanups, runThenClean, TIMEOUT, tempDir } from '../../ui/tests/browser/helpers.mjs'
import { CLOCK, seed } from './seed.mjs'

const RUNS = Number(process.env.RUNS ?? 9)
const dists = process.argv.slice(2)
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

/** A devbridge serving the given build on a fresh folder. */
function bridgeFor(ui) {
  const dataDir = tempDir('remdex-ab-')
  return new Promise((resolve, reject) => {
    const child = spawn(BRIDGE, ['--data-dir', dataDir, '--port', '0', '--ui', ui, '--no-background', '--clock', CLOCK], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, REMDEX_SERVER_URL: 'http://127.0.0.1:9' },
    })
    cleanups.push(() => child.kill('SIGTERM'))
    const timer = setTimeout(() => reject(new Error('devbridge did not start')), TIMEOUT)
    child.on('exit', (code) => reject(new Error(`devbridge exited with ${code}`)))
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer)
      const m = /listening on (\S+)/.exec(line)
      if (!m) return reject(new Error(`unexpected devbridge line: ${line}`))
      const url = new URL(m[1])
      resolve({ base: url.origin, token: url.searchParams.get('token') ?? '' })
    })
  })
}

/** CPU time by phase on the busiest renderer main thread of the trace (both pages share one trace). */
function phases(events) {
  const mains = events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const styleTime = (m) => events.filter((e) => e.pid === m.pid && e.tid === m.tid && e.name === 'UpdateLayoutTree').reduce((a, e) => a + e.dur, 0)
  const main = mains.sort((a, b) => styleTime(b) - styleTime(a))[0]
  const out = { evaluate: 0, style: 0, layout: 0, prepaint: 0, paint: 0, layerize: 0 }
  const kind = { UpdateLayoutTree: 'style', Layout: 'layout', PrePaint: 'prepaint', Paint: 'paint', Layerize: 'layerize' }
  for (const e of events) {
    if (!main || e.pid !== main.pid || e.tid !== main.tid || e.ph !== 'X') continue
    const ms = (e.tdur ?? e.dur ?? 0) / 1000
    if (kind[e.name]) out[kind[e.name]] += ms
    else if (e.name === 'Receive mojo message' && JSON.stringify(e.args ?? {}).includes('DevToolsSession')) out.evaluate += ms
  }
  out.total = Object.values(out).reduce((a, b) => a + b, 0)
  return out
}

async function main() {
  if (dists.length !== 2) throw new Error('usage: agenda_ab.mjs DIST_A DIST_B')
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu'] })
  cleanups.unshift(() => browser.close())
  const sides = []
  for (const dist of dists) {
    const bridge = await seed(await bridgeFor(dist))
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'fr-BE', reducedMotion: 'reduce' })
    const page = await context.newPage()
    await page.goto(`${bridge.base}/?token=${bridge.token}&nosplash`)
    await page.getByRole('heading', { level: 1 }).waitFor()
    // The agenda's code is fetched once before timing.
    await page.evaluate(async () => {
      history.pushState({}, '', '/agenda')
      dispatchEvent(new PopStateEvent('popstate'))
      await new Promise((res) => setTimeout(res, 500))
    })
    sides.push({ dist, page, cdp: await context.newCDPSession(page), phases: [], walls: [] })
  }
  for (let r = 0; r < RUNS; r++) {
    for (const side of r % 2 ? [...sides].reverse() : sides) {
      await side.page.evaluate(async () => {
        history.pushState({}, '', '/')
        dispatchEvent(new PopStateEvent('popstate'))
        await new Promise((res) => setTimeout(res, 150))
      })
      const done = new Promise((res) => side.cdp.once('Tracing.tracingComplete', res))
      const chunks = []
      const onData = (d) => chunks.push(...d.value)
      side.cdp.on('Tracing.dataCollected', onData)
      await side.cdp.send('Tracing.start', { categories: 'toplevel,devtools.timeline', transferMode: 'ReportEvents' })
      side.walls.push(
        await side.page.evaluate(async () => {
          const painted = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)))
          const t0 = performance.now()
          history.pushState({}, '', '/agenda')
          dispatchEvent(new PopStateEvent('popstate'))
          await new Promise((res) => {
            const wait = () => (document.querySelectorAll('.grid .cell').length === 42 && document.querySelector('.grid .band') ? res() : requestAnimationFrame(wait))
            wait()
          })
          await painted()
          return performance.now() - t0
        }),
      )
      await side.cdp.send('Tracing.end')
      await done
      side.cdp.off('Tracing.dataCollected', onData)
      side.phases.push(phases(chunks))
    }
  }
  for (const side of sides) {
    const keys = Object.keys(side.phases[0])
    console.log(`wall ${median(side.walls).toFixed(1)} | ${keys.map((k) => `${k} ${median(side.phases.map((p) => p[k])).toFixed(1)}`).join('  ')}  :: ${side.dist}`)
  }
}

await runThenClean(main)
