// Where the agenda's month page spends its time: Chromium's trace (scripting, style, layout, paint)
// and a sampled JS profile over several page builds and month changes, on the bench's household.
// Run: node bench/agenda/agenda_profile.mjs [build|change] (a build made with `npx vite build --minify false`
// names the functions). Prints the main thread's self time by trace event and the hottest functions;
// CPU=1 prints only each run's main-thread CPU time and its phases (with their medians), TIMELINE=1
// the last run's events (MIN_US: the shortest shown, 1000 by default), SELECTORS=1 the slowest
// selectors; CATS names other trace categories, SAMPLE_US the JS sampling interval (100 µs).
import { chromium } from '../../ui/node_modules/playwright-core/index.mjs'
import { CHROMIUM, cleanups } from '../../ui/tests/browser/helpers.mjs'
import { seededBridge } from './seed.mjs'

const RUNS = Number(process.env.RUNS ?? 6)
const what = process.argv[2] ?? 'build'
// CPU=1: only the main thread's CPU time, with the lightest trace and no sampling.
const CPU_ONLY = process.env.CPU === '1'

async function toAgenda(page) {
  return page.evaluate(async () => {
    const painted = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)))
    const t0 = performance.now()
    history.pushState({}, '', '/agenda')
    dispatchEvent(new PopStateEvent('popstate'))
    await new Promise((res) => {
      const wait = () => (document.querySelectorAll('.grid .cell').length === 42 ? res() : requestAnimationFrame(wait))
      wait()
    })
    await painted()
    return performance.now() - t0
  })
}
async function toHome(page) {
  await page.evaluate(async () => {
    history.pushState({}, '', '/')
    dispatchEvent(new PopStateEvent('popstate'))
    await new Promise((res) => {
      const wait = () => (document.querySelector('.grid') ? setTimeout(wait, 5) : res())
      wait()
    })
    await new Promise((res) => setTimeout(res, 100))
  })
}
async function change(page, forward) {
  return page.evaluate(async (forward) => {
    const painted = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)))
    const first = () => document.querySelector('.grid .cell')?.getAttribute('data-day')
    const before = first()
    const t0 = performance.now()
    document.querySelector(`button[aria-label="${forward ? 'Mois suivant' : 'Mois précédent'}"]`).click()
    await new Promise((res) => {
      const wait = () => (first() !== before ? res() : requestAnimationFrame(wait))
      wait()
    })
    await painted()
    return performance.now() - t0
  }, forward)
}

/** Self time by event name on the renderer's main thread. */
function selfTimes(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const mine = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur != null).sort((a, b) => a.ts - b.ts || b.dur - a.dur)
  const self = new Map()
  const stack = []
  for (const e of mine) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop()
    const parent = stack.at(-1)
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur)
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur)
    stack.push(e)
  }
  return [...self].map(([k, v]) => [k, v / 1000]).filter(([, v]) => v > 0.05).sort((a, b) => b[1] - a[1])
}

/** CPU time of the renderer's main thread in one run: its outermost trace events' thread time. */
function mainCpu(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const mine = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur != null).sort((a, b) => a.ts - b.ts || b.dur - a.dur)
  let end = -Infinity
  let cpu = 0
  for (const e of mine) {
    if (e.ts < end) continue
    end = e.ts + e.dur
    cpu += e.tdur ?? 0
  }
  return cpu / 1000
}

/** The main thread's events of a run over a millisecond, nested, for TIMELINE=1. */
function timeline(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const mine = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur >= Number(process.env.MIN_US ?? 1000)).sort((a, b) => a.ts - b.ts || b.dur - a.dur)
  const stack = []
  const t0 = mine[0]?.ts ?? 0
  for (const e of mine) {
    while (stack.length && stack.at(-1) <= e.ts) stack.pop()
    const data = e.args?.data ?? e.args?.beginData ?? {}
    const extra = data.functionName || data.url?.split('/').pop()?.slice(0, 60) || data.type || (e.args?.elementCount != null ? `elements ${e.args.elementCount}` : '') || JSON.stringify(e.args ?? {}).slice(0, 120)
    console.log(`${((e.ts - t0) / 1000).toFixed(1).padStart(7)} ${'  '.repeat(stack.length)}${e.name} ${(e.dur / 1000).toFixed(1)} ms ${extra}`)
    stack.push(e.ts + e.dur)
  }
}

/** Main thread time by phase (script, style, layout, paint and the rest), from a light trace. */
function phases(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const mine = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur != null).sort((a, b) => a.ts - b.ts || b.dur - a.dur)
  const kind = (n) =>
    n === 'UpdateLayoutTree' || n === 'RecalculateStyles' ? 'style' : n === 'Layout' ? 'layout' : n === 'PrePaint' ? 'prepaint' : n === 'Paint' || n === 'PaintImage' ? 'paint' : n === 'Layerize' || n === 'Commit' || n === 'UpdateLayer' ? 'composite' : n === 'FunctionCall' || n === 'EvaluateScript' || n === 'RunMicrotasks' || n === 'TimerFire' || n === 'FireAnimationFrame' || n === 'EventDispatch' || n.startsWith('V8.') ? 'script' : null
  const out = {}
  const stack = []
  let tasks = 0
  for (const e of mine) {
    while (stack.length && stack.at(-1).end <= e.ts) stack.pop()
    if (!stack.length) tasks += e.dur
    const k = kind(e.name)
    const parent = stack.findLast((s) => s.k)
    if (k) {
      out[k] = (out[k] ?? 0) + e.dur
      if (parent) out[parent.k] -= e.dur
    }
    stack.push({ end: e.ts + e.dur, k })
  }
  // The rest of the tasks' time: mostly the bench's own evaluate (route change and the page's
  // script), whose inner events this light trace leaves out.
  out.other = tasks - Object.values(out).reduce((a, b) => a + b, 0)
  return Object.fromEntries(Object.entries(out).map(([k, v]) => [k, +(v / 1000).toFixed(1)]))
}

/** The slowest selectors of a run's style recalculations (SELECTORS=1). */
function selectorStats(events) {
  const by = new Map()
  for (const e of events.filter((x) => x.name === 'SelectorStats')) {
    for (const s of e.args?.selector_stats?.selector_timings ?? []) {
      const cur = by.get(s.selector) ?? { us: 0, matches: 0, attempts: 0 }
      cur.us += s['elapsed (us)'] ?? 0
      cur.matches += s.match_count ?? 0
      cur.attempts += s.match_attempts ?? 0
      by.set(s.selector, cur)
    }
  }
  for (const [sel, v] of [...by].sort((a, b) => b[1].us - a[1].us).slice(0, 15)) console.log(`${(v.us / 1000).toFixed(2).padStart(7)} ms ${String(v.attempts).padStart(6)} tries ${String(v.matches).padStart(6)} hits  ${sel.slice(0, 100)}`)
}

/** Self and total time by function from a CPU profile. */
function hottest(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]))
  const dt = new Map()
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i + 1] ?? 0)))
  const parent = new Map()
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id)
  const label = (n) => `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber + 1}`
  const self = new Map()
  const total = new Map()
  for (const [id, t] of dt) {
    const n = byId.get(id)
    self.set(label(n), (self.get(label(n)) ?? 0) + t)
    const seen = new Set()
    for (let cur = id; cur != null; cur = parent.get(cur)) {
      const l = label(byId.get(cur))
      if (seen.has(l)) continue
      seen.add(l)
      total.set(l, (total.get(l) ?? 0) + t)
    }
  }
  const top = (m) => [...m].map(([k, v]) => [k, v / 1000]).sort((a, b) => b[1] - a[1])
  return { self: top(self), total: top(total) }
}

async function main() {
  const bridge = await seededBridge()
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu'] })
  cleanups.unshift(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 }, locale: 'fr-BE' })
  await page.emulateMedia({ reducedMotion: process.env.MOTION === '1' ? 'no-preference' : 'reduce' })
  await page.goto(`${bridge.base}/?token=${bridge.token}&nosplash`)
  await page.getByRole('heading', { level: 1 }).waitFor()
  // EXTRA_CSS: a style sheet added to the page, to try a change of style without a build.
  if (process.env.EXTRA_CSS) await page.addStyleTag({ content: process.env.EXTRA_CSS })
  await toAgenda(page)
  const cdp = await page.context().newCDPSession(page)
  const times = []
  const cpu = []
  const phaseRuns = []
  const events = []
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: Number(process.env.SAMPLE_US ?? 100) })
  let profile = null
  for (let r = 0; r < RUNS; r++) {
    if (what === 'build') await toHome(page)
    const done = new Promise((res) => cdp.once('Tracing.tracingComplete', res))
    const chunks = []
    const onData = (d) => chunks.push(...d.value)
    cdp.on('Tracing.dataCollected', onData)
    const categories = process.env.CATS ? process.env.CATS : process.env.SELECTORS === '1' ? 'toplevel,devtools.timeline,disabled-by-default-blink.debug' : CPU_ONLY ? 'toplevel,devtools.timeline' : 'toplevel,devtools.timeline,disabled-by-default-devtools.timeline,v8.execute,blink,blink.user_timing'
    await cdp.send('Tracing.start', { categories, transferMode: 'ReportEvents' })
    if (!CPU_ONLY) await cdp.send('Profiler.start')
    times.push(what === 'build' ? await toAgenda(page) : await change(page, r % 4 < 2))
    const p = CPU_ONLY ? null : (await cdp.send('Profiler.stop')).profile
    await cdp.send('Tracing.end')
    await done
    cdp.off('Tracing.dataCollected', onData)
    events.push(...chunks)
    cpu.push(mainCpu(chunks))
    if (process.env.TIMELINE === '1' && r === RUNS - 1) timeline(chunks)
    if (CPU_ONLY) {
      phaseRuns.push(phases(chunks))
      console.log(JSON.stringify(phaseRuns.at(-1)))
    }
    if (process.env.SELECTORS === '1') selectorStats(chunks)
    if (!p) continue
    if (!profile) profile = p
    else {
      // Merge: nodes keep their ids per run, so offset them.
      const off = Math.max(...profile.nodes.map((n) => n.id))
      profile.nodes.push(...p.nodes.map((n) => ({ ...n, id: n.id + off, children: (n.children ?? []).map((c) => c + off) })))
      profile.samples.push(...p.samples.map((s) => s + off))
      profile.timeDeltas.push(0, ...p.timeDeltas.slice(1))
    }
  }
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  console.log(`${what}: wall ${times.map((x) => x.toFixed(0)).join(', ')} ms; main thread CPU ${cpu.map((x) => x.toFixed(0)).join(', ')} ms (median ${med(cpu).toFixed(1)})`)
  if (CPU_ONLY) {
    const names = [...new Set(phaseRuns.flatMap((p) => Object.keys(p)))]
    console.log(`phase medians: ${JSON.stringify(Object.fromEntries(names.map((k) => [k, med(phaseRuns.map((p) => p[k] ?? 0))])))}`)
    return
  }
  console.log(`\nmain thread self time per run (ms), top events:`)
  for (const [k, v] of selfTimes(events).slice(0, 25)) console.log(`${(v / RUNS).toFixed(2).padStart(8)}  ${k}`)
  const h = hottest(profile)
  console.log(`\nJS self time per run (ms):`)
  for (const [k, v] of h.self.slice(0, 30)) console.log(`${(v / RUNS).toFixed(2).padStart(8)}  ${k}`)
  console.log(`\nJS total time per run (ms):`)
  for (const [k, v] of h.total.slice(0, 50)) console.log(`${(v / RUNS).toFixed(2).padStart(8)}  ${k}`)
}

try {
  await main()
} finally {
  for (const c of cleanups) {
    try {
      await c()
    } catch {
      // keep cleaning up
    }
  }
}
