// The camera dialog in Chromium with a fake camera that films a drawn identity card: the live reading
// (native engine first, here the page engine since the devbridge's `ocr_image` answers nothing) reads
// the same date twice and takes the photo by itself; the turn of a camera is remembered.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { focusIs, holdsFocus, pageBehindInert, tabsStayIn } from './focuskit.mjs'
import { CHROMIUM, check, cleanups, must, screenshot, startBridge, tempDir, TIMEOUT, until, watchErrors } from './helpers.mjs'
import { CLOCK, dateValue, drawDocument, openAt, toastShown, toasts } from './addShared.mjs'
import { CARD } from './scan.mjs'

const W = 1280
const H = 720
const QUESTION = 'Quelle est la date de fin de validité inscrite sur la carte ?'

/** RGBA pixels as a YUV 4:2:0 video of `frames` identical frames, as Chromium's fake camera reads it. */
function y4m(rgba, width, height, frames = 3) {
  const y = Buffer.alloc(width * height)
  const u = Buffer.alloc((width / 2) * (height / 2))
  const v = Buffer.alloc((width / 2) * (height / 2))
  for (let j = 0; j < height; j++) {
    for (let i = 0; i < width; i++) {
      const o = (j * width + i) * 4
      const [r, g, b] = [rgba[o], rgba[o + 1], rgba[o + 2]]
      y[j * width + i] = Math.round(0.299 * r + 0.587 * g + 0.114 * b)
      if (j % 2 === 0 && i % 2 === 0) {
        const c = (j / 2) * (width / 2) + i / 2
        u[c] = Math.max(0, Math.min(255, Math.round(128 - 0.168736 * r - 0.331264 * g + 0.5 * b)))
        v[c] = Math.max(0, Math.min(255, Math.round(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)))
      }
    }
  }
  const frame = Buffer.concat([Buffer.from('FRAME\n'), y, u, v])
  return Buffer.concat([Buffer.from(`YUV4MPEG2 W${width} H${height} F5:1 Ip A1:1 C420jpeg\n`), ...Array(frames).fill(frame)])
}

/** Records every status line of the dialog: "Date trouvée" shows for less than half a second. */
function recordStatus(page) {
  return page.addInitScript(() => {
    window.__status = []
    new MutationObserver(() => {
      const s = document.querySelector('.camera__status')?.textContent?.trim()
      if (s && window.__status.at(-1) !== s) window.__status.push(s)
    }).observe(document, { childList: true, subtree: true, characterData: true })
  })
}

/** Chromium with a fake camera: a file's video, or `device-count=N` test patterns. */
async function cameraBrowser(fake) {
  const profile = mkdtempSync(join(tmpdir(), 'remdex-ui-chromium-cam-'))
  cleanups.push(() => rmSync(profile, { recursive: true, force: true }))
  const cam = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    locale: 'fr-BE',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--use-fake-ui-for-media-stream',
      ...fake,
    ],
  })
  cleanups.unshift(() => cam.close())
  return cam
}

/** Two cameras: a choice named by their labels; choosing the other one restarts the picture. */
async function twoCameras() {
  const cam = await cameraBrowser(['--use-fake-device-for-media-stream=device-count=2'])
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })  // past the first run
  await cam.grantPermissions(['camera'], { origin: bridge.base })
  const page = await openAt(cam, bridge, '/ajouter?kind=passeport')
  await page.getByRole('button', { name: 'Prendre une photo' }).click()
  const dialog = page.getByRole('dialog', { name: 'Prendre une photo du document' })
  const choice = dialog.getByRole('combobox', { name: 'Caméra' })
  const shown = await choice.waitFor({ timeout: 15_000 }).then(() => true, () => false)
  const labels = shown ? await choice.locator('option').allTextContents() : []
  check('camera: a choice when there is more than one camera', labels.length === 2 && labels.every((l) => l.length > 0), JSON.stringify(labels))
  if (labels.length === 2) {
    const first = await choice.inputValue()
    await choice.selectOption({ index: 1 })
    const take = dialog.getByRole('button', { name: 'Prendre la photo' })
    const restarted = await until(async () => (await take.isEnabled()) && (await choice.inputValue()) !== first, 15_000)
    await dialog.getByRole('button', { name: 'Tourner' }).click()
    const keys = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('remdex-cam-rot-')))
    check('camera: choosing the other camera restarts it, with its own turn', restarted && keys.length === 1 && !keys[0].endsWith(first), JSON.stringify({ keys, first }))
  }
  // A layer over the add form: Tab stays in, the form behind is inert, Escape gives the focus back.
  const left = await tabsStayIn(page, dialog)
  check('camera at 1440x900: Tab stays in the camera dialog', left === '', left)
  check('camera at 1440x900: the add form behind it is inert', await pageBehindInert(page))
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached', timeout: TIMEOUT }).catch(() => {})
  check('camera at 1440x900: closing it gives the focus back to "Prendre une photo"', await until(() => holdsFocus(page.getByRole('button', { name: 'Prendre une photo' })), 2000), await focusIs(page))
  await page.close()
}

export async function run(context) {
  // The video: the card drawn by Chromium itself, turned into raw frames here.
  const drawing = await context.newPage()
  const rgba = await drawDocument(drawing, CARD, { width: W, height: H, rgba: true })
  await drawing.close()
  const dir = tempDir('remdex-ui-camera-')
  const video = join(dir, 'carte.y4m')
  writeFileSync(video, y4m(rgba, W, H))

  const cam = await cameraBrowser(['--use-fake-device-for-media-stream', `--use-file-for-fake-video-capture=${video}`])

  const bridge = await startBridge({ clock: CLOCK })

  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })  // past the first run
  await cam.grantPermissions(['camera'], { origin: bridge.base })
  const page = await openAt(cam, bridge, '/ajouter?kind=eid')
  await recordStatus(page)
  await page.reload()
  const errors = watchErrors(page)
  await page.getByRole('heading', { level: 1, name: 'Carte d\'identité (eID)' }).waitFor({ timeout: TIMEOUT })

  await page.getByRole('button', { name: 'Prendre une photo' }).click()
  const dialog = page.getByRole('dialog', { name: 'Prendre une photo du document' })
  await dialog.waitFor({ timeout: TIMEOUT })
  check('camera: focus moves into the dialog', await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]')))
  const take = dialog.getByRole('button', { name: 'Prendre la photo' })
  check('camera: the picture runs', await until(() => take.isEnabled(), 15_000))
  check(
    'camera: controls and advice',
    (await dialog.getByRole('button', { name: 'Tourner' }).getAttribute('title')) === 'Tourner l’image d’un quart de tour' &&
      (await dialog.getByText('Tenez le document bien à plat, la date dans le cadre, sans reflet.').isVisible()) &&
      (await dialog.getByRole('combobox').count()) === 0,
  )
  await screenshot(page, 'add-camera-1440x900')

  // Two passes that read the same date: the photo is taken, the dialog closes, the scan fills the answer.
  const closed = await until(async () => (await dialog.count()) === 0, 150_000)
  const status = await page.evaluate(() => window.__status)
  check('camera: the live reading takes the photo by itself', closed, JSON.stringify(status))
  check('camera: the first of the dates read twice is announced', status.includes('Date trouvée : 12 juil. 2021'), JSON.stringify(status))
  const filled = await toastShown(page, 'Date lue sur la photo ✦', undefined, 90_000)
  check('camera: the photo goes to the scan', filled && (await dateValue(page, QUESTION)) === '2031-07-15', JSON.stringify(await toasts(page)))

  // The turn is kept per camera, and shows at the next opening.
  await page.getByRole('button', { name: 'Prendre une photo' }).click()
  await dialog.waitFor({ timeout: TIMEOUT })
  await until(() => take.isEnabled(), 15_000)
  await dialog.getByRole('button', { name: 'Tourner' }).click()
  const stored = await page.evaluate(() => Object.entries(localStorage).filter(([k]) => k.startsWith('remdex-cam-rot-')))
  check('camera: a turn is stored under the camera’s id', stored.length === 1 && stored[0][1] === '90' && stored[0][0] !== 'remdex-cam-rot-defaut', JSON.stringify(stored))
  await dialog.getByRole('button', { name: 'Fermer' }).last().click()
  check('camera: “Fermer” closes the dialog', await until(async () => (await dialog.count()) === 0))
  const live = await page.evaluate(() => document.querySelectorAll('video').length)
  check('camera: closing leaves no picture running', live === 0)
  await page.getByRole('button', { name: 'Prendre une photo' }).click()
  await until(() => take.isEnabled(), 15_000)
  // The button can be ready a moment before the first picture is drawn at its turned size.
  const canvas = dialog.locator('canvas')
  const drawn = async () => {
    const [w, h] = await canvas.evaluate((c) => [c.width, c.height])
    return w === 300 && h === 150 ? null : [w, h]
  }
  const shape = (await until(drawn, TIMEOUT)) ?? (await canvas.evaluate((c) => [c.width, c.height]))
  check('camera: the turn is remembered at the next opening', shape[1] > shape[0], JSON.stringify(shape))
  await page.keyboard.press('Escape')
  check('camera: no page error', errors.length === 0, errors.join(' | '))
  await page.close()
  await twoCameras()
}
