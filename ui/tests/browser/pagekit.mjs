// What the page suites of the frame, home, list, budget and history share: opening a page of the
// devbridge at a size, seeding items, the accessibility audit, and a devbridge wired to a real
// remdex-server for update offers. No `run` here: the runner skips this module.
import AxeBuilder from '@axe-core/playwright'
import { spawn } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { BRIDGE, check, cleanups, DIST, must, tempDir, TIMEOUT } from './helpers.mjs'

export const WIDE = { width: 1440, height: 900 }
export const NARROW = { width: 800, height: 1000 }
export const SIZES = [WIDE, NARROW]
export const sizeName = (s) => `${s.width}x${s.height}`

export const SERVER = process.env.REMDEX_SERVER || resolve(dirname(BRIDGE), '../../server/remdex-server')

/** The address of a page of the devbridge, splash skipped unless asked. */
export function address(bridge, path, { splash = false } = {}) {
  const url = new URL(path, bridge.base)
  url.searchParams.set('token', bridge.token)
  if (!splash) url.searchParams.set('nosplash', '')
  return url.href
}

/** A new tab at that size, reduced motion unless told otherwise, on that page once its first heading shows. */
export async function openPage(context, bridge, path, { size = WIDE, motion = false, splash = false } = {}) {
  const page = await context.newPage()
  await page.setViewportSize(size)
  await page.emulateMedia({ reducedMotion: motion ? 'no-preference' : 'reduce' })
  const errors = []
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`))
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console: ${m.text()}`)
  })
  page.errors = errors
  await page.goto(address(bridge, path, { splash }))
  await page.getByRole('heading', { level: 1 }).first().waitFor({ timeout: TIMEOUT }).catch(() => {})
  return page
}

/** Moves the page to another route the way a link would, without reloading. */
export async function go(page, path) {
  await page.evaluate((p) => {
    history.pushState({}, '', p)
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }))
  }, path)
}

export async function seed(bridge, inputs) {
  const out = []
  for (const input of inputs) out.push(await must(bridge, 'save_deadline', { input: { reminders: [7, 1], ...input } }))
  return out
}

/** No serious or critical axe finding on what the page shows now. */
export async function audit(page, label) {
  const found = await new AxeBuilder({ page }).analyze()
  const bad = found.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
  return check(
    `${label}: no serious or critical accessibility fault`,
    bad.length === 0,
    bad.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')}`).join(' | '),
  )
}

export const shows = (locator, timeout = 5000) => locator.first().waitFor({ timeout }).then(() => true, () => false)

function spawnLine(binary, args, env, tag) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } })
    cleanups.push(() => child.kill('SIGTERM'))
    let stderr = ''
    child.stderr.on('data', (d) => (stderr += d))
    const timer = setTimeout(() => reject(new Error(`${tag} did not start: ${stderr}`)), TIMEOUT)
    child.on('error', (e) => reject(new Error(`${tag} could not start: ${e.message}`)))
    child.on('exit', (code) => reject(new Error(`${tag} exited with ${code}: ${stderr}`)))
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer)
      const m = /listening on (\S+)/.exec(line)
      if (!m) reject(new Error(`unexpected ${tag} line: ${line}`))
      else resolvePromise(m[1])
    })
  })
}

/** A releases folder holding one offer (the package and its signature are placeholders: no install can pass). */
export function releasesWith(version, notes) {
  const root = tempDir('remdex-ui-releases-')
  for (const segment of ['linux', 'linux-portable']) {
    const dir = join(root, segment, 'x86_64', version)
    mkdirSync(dir, { recursive: true })
    writeFileSync(join(dir, 'release.json'), JSON.stringify({ file: 'remdex.deb', notes }))
    writeFileSync(join(dir, 'remdex.deb'), 'not a package')
    writeFileSync(join(dir, 'remdex.deb.minisig'), 'untrusted comment: placeholder\nRWQ=\n')
  }
  return root
}

/** remdex-server on a loopback port over that releases folder; resolves with its base address. */
export function startServer(releases) {
  const data = tempDir('remdex-ui-server-')
  return spawnLine(SERVER, ['--data-dir', data, '--listen', '127.0.0.1:0', '--releases', releases], {}, 'remdex-server')
}

/** A devbridge that asks that server for updates. */
export async function startBridgeOn(serverUrl, { clock } = {}) {
  const dataDir = tempDir('remdex-ui-bridge-')
  const args = ['--data-dir', dataDir, '--port', '0', '--ui', DIST, '--no-background']
  if (clock) args.push('--clock', clock)
  const line = await spawnLine(BRIDGE, args, { REMDEX_SERVER_URL: serverUrl }, 'devbridge')
  const url = new URL(line)
  return { url: url.href, base: url.origin, token: url.searchParams.get('token') ?? '', dataDir }
}
