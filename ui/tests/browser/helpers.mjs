// What every browser check shares: the devbridge, the commands, Chromium, the checks and the screenshots.
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { dirname, extname, join, normalize, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

export const UI = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
export const DIST = join(UI, 'dist')
export const CHROMIUM = process.env.REMDEX_CHROMIUM || '/usr/bin/chromium'
export const BRIDGE = process.env.REMDEX_DEVBRIDGE || resolve(UI, '../build/shell/devbridge/remdex-devbridge')
// Screenshots go beside the build that made the devbridge (build/shell/devbridge/… → build/ui-screenshots).
export const SHOTS = process.env.REMDEX_SCREENSHOTS || resolve(dirname(BRIDGE), '../../ui-screenshots')
export const TIMEOUT = 15_000

export const cleanups = []
export const results = []

/** Runs a script's `main`, then every cleanup, each whatever the others did. */
export async function runThenClean(main) {
  try {
    return await main()
  } finally {
    for (const c of cleanups) {
      try {
        await c()
      } catch {
        // keep cleaning up
      }
    }
  }
}

export function check(name, ok, detail = '') {
  results.push({ name, ok: !!ok })
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail && !ok ? ` — ${detail}` : ''}`)
  return !!ok
}

export function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix))
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }))
  return dir
}

/** Starts a devbridge on a fresh data folder; nothing leaves the machine (no background thread, closed server port). */
export function startBridge({ clock } = {}) {
  const dataDir = tempDir('remdex-ui-bridge-')
  const args = ['--data-dir', dataDir, '--port', '0', '--ui', DIST, '--no-background']
  if (clock) args.push('--clock', clock)
  return new Promise((resolvePromise, reject) => {
    const child = spawn(BRIDGE, args, {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, REMDEX_SERVER_URL: 'http://127.0.0.1:9' },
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
      resolvePromise({ url: url.href, base: url.origin, token: url.searchParams.get('token') ?? '', dataDir })
    })
  })
}

/** One command through the devbridge: `{ok: result}` or `{error: text}`. */
export async function invoke(bridge, cmd, args = {}) {
  const res = await fetch(`${bridge.base}/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Remdex-Token': bridge.token },
    body: JSON.stringify({ cmd, args }),
  })
  return res.json()
}

/** A command that must succeed; throws with its error text otherwise. */
export async function must(bridge, cmd, args = {}) {
  const answer = await invoke(bridge, cmd, args)
  if (!answer || !('ok' in answer)) throw new Error(`${cmd} failed: ${answer?.error ?? 'no answer'}`)
  return answer.ok
}

export async function testControl(bridge, method, path, body) {
  const res = await fetch(`${bridge.base}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', 'X-Remdex-Token': bridge.token },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return res.json()
}

export async function snapshot(bridge) {
  return must(bridge, 'get_snapshot')
}

export async function itemNamed(bridge, title) {
  return (await snapshot(bridge)).deadlines.find((d) => d.title === title) ?? null
}

/** Polls until fn gives a truthy value or the time is up; returns the last value. */
export async function until(fn, timeout = 5000) {
  const end = Date.now() + timeout
  let v
  do {
    v = await fn()
    if (v) return v
    await new Promise((r) => setTimeout(r, 50))
  } while (Date.now() < end)
  return v
}

/** The content-security policy the devbridge sends with the page (the window's own). */
export async function pagePolicy(bridge) {
  const res = await fetch(bridge.url)
  return res.headers.get('content-security-policy')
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

/** Serves dist without a bridge, as the window would (unknown paths give index.html), under the given policy. */
export function startStatic(policy) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
    let file = join(DIST, path)
    if (!file.startsWith(DIST) || !existsSync(file) || statSync(file).isDirectory()) file = join(DIST, 'index.html')
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': policy })
    res.end(readFileSync(file))
  })
  cleanups.push(() => server.close())
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(`http://127.0.0.1:${server.address().port}/`)))
}

/** Collects page errors and anything the page policy refused. */
export function watchErrors(page) {
  const errors = []
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`))
  page.on('console', (msg) => {
    if (msg.type() === 'error' && /Refused to|Content Security Policy/i.test(msg.text())) errors.push(`console: ${msg.text()}`)
  })
  return errors
}

export async function screenshot(page, name) {
  mkdirSync(SHOTS, { recursive: true })
  await page.screenshot({ path: join(SHOTS, `${name}.png`) })
}

/** A one-page PDF with its cross-reference table, as an office suite would write it. */
export function pdfBytes(text = 'Facture') {
  const objs = [
    '<</Type/Catalog/Pages 2 0 R>>',
    '<</Type/Pages/Kids[3 0 R]/Count 1>>',
    '<</Type/Page/Parent 2 0 R/MediaBox[0 0 420 300]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>',
    null,
    '<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>',
  ]
  const stream = `BT /F1 28 Tf 60 160 Td (${text}) Tj ET`
  objs[3] = `<</Length ${stream.length}>>\nstream\n${stream}\nendstream`
  let out = '%PDF-1.4\n'
  const offsets = []
  objs.forEach((o, i) => {
    offsets.push(out.length)
    out += `${i + 1} 0 obj\n${o}\nendobj\n`
  })
  const xref = out.length
  out += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`
  out += `trailer\n<</Size ${objs.length + 1}/Root 1 0 R>>\nstartxref\n${xref}\n%%EOF\n`
  return Buffer.from(out, 'latin1')
}
