// What the settings, first-run and feedback suites share: remdex-server on loopback with its data
// folder known (to read what it stored), and toasts read by their title. No `run`: the runner skips it.
import { spawn, spawnSync } from 'node:child_process'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { BRIDGE, cleanups, DIST, tempDir, TIMEOUT } from './helpers.mjs'
import { SERVER } from './pagekit.mjs'

/** remdex-server on a loopback port; resolves with its address and data folder. */
export function startServerWithData() {
  const data = tempDir('remdex-ui-server-')
  return new Promise((resolvePromise, reject) => {
    const child = spawn(SERVER, ['--data-dir', data, '--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'pipe'] })
    cleanups.push(() => child.kill('SIGTERM'))
    let stderr = ''
    child.stderr.on('data', (d) => (stderr += d))
    const timer = setTimeout(() => reject(new Error(`remdex-server did not start: ${stderr}`)), TIMEOUT)
    child.on('exit', (code) => reject(new Error(`remdex-server exited with ${code}: ${stderr}`)))
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer)
      const m = /listening on (\S+)/.exec(line)
      if (!m) reject(new Error(`unexpected remdex-server line: ${line}`))
      else resolvePromise({ url: m[1].replace(/\/+$/, ''), data })
    })
  })
}

/** The reviews remdex-server stored, oldest first. */
export function storedReviews(server) {
  const out = spawnSync('sqlite3', ['-json', join(server.data, findDb(server.data)), 'SELECT * FROM reviews ORDER BY id'], { encoding: 'utf8' })
  return out.stdout.trim() ? JSON.parse(out.stdout) : []
}

function findDb(dir) {
  const out = spawnSync('sh', ['-c', `ls "${dir}" | grep -E '\\.(db|sqlite3?)$' | head -1`], { encoding: 'utf8' })
  return out.stdout.trim()
}

/** The toast with that title, as a locator. */
export const toast = (page, title) => page.locator('.toast').filter({ has: page.locator('.toast__title', { hasText: title }) })

/** A devbridge speaking for another computer (its own device name and machine key). */
export function startBridgeAs(device, { clock } = {}) {
  const dataDir = tempDir('remdex-ui-bridge-')
  const args = ['--data-dir', dataDir, '--port', '0', '--ui', DIST, '--no-background', '--device-name', device, '--machine-key', `${device}-key`]
  if (clock) args.push('--clock', clock)
  return new Promise((resolvePromise, reject) => {
    const child = spawn(BRIDGE, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, REMDEX_SERVER_URL: 'http://127.0.0.1:9' } })
    cleanups.push(() => child.kill('SIGTERM'))
    let stderr = ''
    child.stderr.on('data', (d) => (stderr += d))
    const timer = setTimeout(() => reject(new Error(`devbridge did not start: ${stderr}`)), TIMEOUT)
    child.on('exit', (code) => reject(new Error(`devbridge exited with ${code}: ${stderr}`)))
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer)
      const url = new URL(/listening on (\S+)/.exec(line)?.[1] ?? '')
      resolvePromise({ url: url.href, base: url.origin, token: url.searchParams.get('token') ?? '', dataDir })
    })
  })
}
