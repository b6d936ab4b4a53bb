// Browser check of the built interface in real Chromium:
//  1. served by the devbridge (native core behind loopback HTTP): the home page shows the core's
//     date and the deadlines it holds;
//  2. served by a plain static server without the bridge: the page runs on its offline preview.
// Elements are found by role and text only. Exits non-zero on failure.
import { spawn } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { dirname, extname, join, normalize, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
const DIST = join(UI, 'dist')
const CHROMIUM = process.env.REMDEX_CHROMIUM || '/usr/bin/chromium'
const BRIDGE = process.env.REMDEX_DEVBRIDGE || resolve(UI, '../build/shell/devbridge/remdex-devbridge')
const CLOCK = '2026-03-10T09:00:00'
// The policy the desktop window sends with every page.
const CSP = "script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:"
const TIMEOUT = 15_000

const FR_MONTHS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre']
const longFr = (y, m, d) => `${d === 1 ? '1er' : d} ${FR_MONTHS[m - 1]} ${y}`

const cleanups = []
const results = []

function check(name, ok, detail = '') {
  results.push({ name, ok })
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ` — ${detail}` : ''}`)
}

function startBridge(dataDir) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(BRIDGE, ['--data-dir', dataDir, '--port', '0', '--ui', DIST, '--clock', CLOCK], {
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    cleanups.push(() => child.kill('SIGTERM'))
    let stderr = ''
    child.stderr.on('data', (d) => (stderr += d))
    const timer = setTimeout(() => reject(new Error(`devbridge did not start: ${stderr}`)), TIMEOUT)
    child.on('exit', (code) => reject(new Error(`devbridge exited with ${code}: ${stderr}`)))
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer)
      const m = /listening on (\S+)/.exec(line)
      if (!m) return reject(new Error(`unexpected devbridge line: ${line}`))
      const url = new URL(m[1])
      resolvePromise({ url: url.href, base: url.origin, token: url.searchParams.get('token') ?? '' })
    })
  })
}

async function invoke(bridge, cmd, args = {}) {
  const res = await fetch(`${bridge.base}/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Remdex-Token': bridge.token },
    body: JSON.stringify({ cmd, args }),
  })
  return res.json()
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
}

// Serves dist like the desktop window does: unknown paths give index.html, with the page policy.
function startStatic() {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
    let file = join(DIST, path)
    if (!file.startsWith(DIST) || !existsSync(file) || statSync(file).isDirectory()) file = join(DIST, 'index.html')
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': CSP })
    res.end(readFileSync(file))
  })
  cleanups.push(() => server.close())
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(`http://127.0.0.1:${server.address().port}/`)))
}

function watchErrors(page, errors) {
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`))
  page.on('console', (msg) => {
    if (msg.type() === 'error' && /Refused to|Content Security Policy/i.test(msg.text())) errors.push(`console: ${msg.text()}`)
  })
}

async function withBridge(context) {
  const dataDir = mkdtempSync(join(tmpdir(), 'remdex-ui-bridge-'))
  cleanups.push(() => rmSync(dataDir, { recursive: true, force: true }))
  const bridge = await startBridge(dataDir)

  const title = 'Contrôle technique'
  const saved = await invoke(bridge, 'save_deadline', {
    input: { kind: 'ct', title, category: 'vehicule', dueDate: '2026-03-24', reminders: [14, 3, 0] },
  })
  const seeded = saved && typeof saved === 'object' && 'ok' in saved
  if (!seeded) console.log(`note: save_deadline not available (${saved?.error ?? 'no answer'}); checking the empty list`)

  const page = await context.newPage()
  const errors = []
  watchErrors(page, errors)
  await page.goto(bridge.url)
  const heading = page.getByRole('heading', { level: 1, name: '10 mars 2026' })
  await heading.waitFor({ timeout: TIMEOUT }).catch(() => {})
  check('bridge: the home page shows the core’s date in French', await heading.isVisible())

  const list = page.getByRole('list', { name: 'Mes échéances' })
  const listVisible = await list.isVisible().catch(() => false)
  const items = await list.getByRole('listitem').allTextContents().catch(() => [])
  if (seeded) {
    check('bridge: the saved deadline is listed', items.some((x) => x.includes(title)), JSON.stringify(items))
  } else {
    check('bridge: the deadline list is there and empty', (await list.count()) === 1 && items.length === 0, `visible=${listVisible}`)
    check(
      'bridge: the empty start is shown',
      await page.getByText('Ajoutez votre première date : Remdex s’occupe du reste.').isVisible(),
    )
  }

  // The start sequence records the page's language in the core's settings.
  let lang = null
  for (let i = 0; i < 30 && lang === null; i++) {
    const snap = await invoke(bridge, 'get_snapshot')
    lang = snap?.ok?.settings?.lang ?? null
    if (lang === null) await new Promise((r) => setTimeout(r, 100))
  }
  check('bridge: the language setting was written', lang === 'fr', `lang=${lang}`)
  check('bridge: no page error', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function withoutBridge(context) {
  const origin = await startStatic()
  const page = await context.newPage()
  const errors = []
  watchErrors(page, errors)

  await page.goto(origin)
  const now = new Date()
  const today = longFr(now.getFullYear(), now.getMonth() + 1, now.getDate())
  const heading = page.getByRole('heading', { level: 1, name: today })
  await heading.waitFor({ timeout: TIMEOUT }).catch(() => {})
  check('preview: the home page shows the local date', await heading.isVisible(), today)
  check(
    'preview: a fresh page starts empty',
    await page.getByText('Ajoutez votre première date : Remdex s’occupe du reste.').isVisible(),
  )
  const stored = await page.evaluate(() => window.localStorage.getItem('remdex-preview'))
  check('preview: the document is kept in browser storage', typeof stored === 'string' && stored.includes('"lang":"fr"'))

  await page.evaluate(() => window.localStorage.clear())
  await page.goto(`${origin}?demo`)
  const list = page.getByRole('list', { name: 'Mes échéances' })
  await list.getByRole('listitem').first().waitFor({ timeout: TIMEOUT }).catch(() => {})
  const titles = await list.getByRole('listitem').allTextContents()
  check('preview: the demo lists its sample deadlines', titles.length >= 11 && titles.some((x) => x.includes('Contrôle technique')), `${titles.length} items`)

  await page.goto(`${origin}agenda`)
  check('preview: a later page answers on its own path', await page.getByRole('heading', { level: 1, name: 'Votre agenda' }).isVisible())
  check('preview: no page error and nothing refused by the page policy', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function main() {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error('dist/index.html is missing: run `npm run build` first')
  if (!existsSync(CHROMIUM)) throw new Error(`Chromium not found at ${CHROMIUM}`)
  const profile = mkdtempSync(join(tmpdir(), 'remdex-ui-chromium-'))
  cleanups.push(() => rmSync(profile, { recursive: true, force: true }))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    locale: 'fr-BE',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  cleanups.unshift(() => context.close())

  if (existsSync(BRIDGE)) {
    await withBridge(context)
  } else {
    check('bridge: devbridge binary found (set REMDEX_DEVBRIDGE)', false, BRIDGE)
  }
  await withoutBridge(context)
}

let failed = false
try {
  await main()
} catch (e) {
  console.log(`FAIL ${e instanceof Error ? e.message : String(e)}`)
  failed = true
} finally {
  for (const c of cleanups) {
    try {
      await c()
    } catch {
      // keep cleaning up
    }
  }
}
failed ||= results.some((r) => !r.ok) || results.length === 0
const passed = results.filter((r) => r.ok).length
console.log(failed ? `FAIL browser checks (${passed}/${results.length} passed)` : `PASS browser checks (${passed}/${results.length})`)
process.exit(failed ? 1 : 0)
