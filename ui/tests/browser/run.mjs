// Browser checks of the built interface in real Chromium, against the devbridge (the native core
// behind loopback HTTP). Elements are found by role and text; outcomes are read back from the core.
// Exits non-zero on failure. REMDEX_DEVBRIDGE names the devbridge binary.
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { BRIDGE, CHROMIUM, check, cleanups, DIST, results, SHOTS } from './helpers.mjs'

// Every other module of this folder that exports `run(context)` is a suite, run in name order.
const HERE = dirname(fileURLToPath(import.meta.url))
const SUITES = {}
for (const file of readdirSync(HERE).filter((f) => f.endsWith('.mjs')).sort()) {
  if (file === 'run.mjs' || file === 'helpers.mjs') continue
  const suite = await import(join(HERE, file))
  if (typeof suite.run === 'function') SUITES[file.replace(/\.mjs$/, '')] = suite
}

async function main() {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error('dist/index.html is missing: run `npm run build` first')
  if (!existsSync(CHROMIUM)) throw new Error(`Chromium not found at ${CHROMIUM}`)
  if (!check('devbridge binary found (set REMDEX_DEVBRIDGE)', existsSync(BRIDGE), BRIDGE)) return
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
  const only = process.argv.slice(2)
  for (const [name, suite] of Object.entries(SUITES)) {
    if (only.length && !only.includes(name)) continue
    console.log(`— ${name}`)
    try {
      await suite.run(context)
    } catch (e) {
      check(`${name}: ran to the end`, false, e instanceof Error ? e.stack ?? e.message : String(e))
    }
  }
  console.log(`screenshots: ${SHOTS}`)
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
