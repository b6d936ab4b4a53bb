// Reading a date from a photo against the devbridge: its `ocr_image` answers nothing yet, so the page
// engine (served by the interface under /ocr/) reads the photo; the best date fills the answer.
import { check, must, pagePolicy, screenshot, startBridge, TIMEOUT, until, watchErrors } from './helpers.mjs'
import { CLOCK, dateValue, drawDocument, openAt, toastShown, toasts } from './addShared.mjs'

const QUESTION = 'Quelle est la date de fin de validité inscrite sur la carte ?'

/** Check digits of a machine-readable zone: weights 7, 3, 1. */
function digit(s) {
  let sum = 0
  for (let i = 0; i < s.length; i++) {
    const c = s[i]
    const v = c === '<' ? 0 : /[0-9]/.test(c) ? Number(c) : c.charCodeAt(0) - 55
    sum += v * [7, 3, 1][i % 3]
  }
  return String(sum % 10)
}

/** A three-line identity card zone whose expiry is `expiry` (YYMMDD). */
export function cardZone(birth, expiry) {
  const doc = '592123456'
  const l1 = `IDBEL${doc}${digit(doc)}<<<<<<<<<<<<<<<`
  const body = `${birth}${digit(birth)}F${expiry}${digit(expiry)}BEL<<<<<<<<<<<`
  const composite = digit(l1.slice(5, 30) + body.slice(0, 7) + body.slice(8, 15) + body.slice(18, 29))
  return [l1, body + composite, 'DUPONT<<MARIE<<<<<<<<<<<<<<<<']
}

export const CARD = ['CARTE D’IDENTITÉ', 'Délivrée le 12.07.2021', 'VALABLE JUSQU’AU', '15.07.2031']

async function choosePhoto(page, name, buffer) {
  const chooser = page.waitForEvent('filechooser')
  await page.getByRole('button', { name: 'Choisir une photo' }).click()
  await (await chooser).setFiles({ name, mimeType: 'image/png', buffer })
}

export async function run(context) {
  const bridge = await startBridge({ clock: CLOCK })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })  // past the first run
  const policy = await pagePolicy(bridge)
  const page = await openAt(context, bridge, '/ajouter?kind=eid')
  const errors = watchErrors(page)
  const requests = []
  context.on('request', (r) => requests.push(r.url()))
  await page.getByRole('heading', { level: 1, name: 'Carte d\'identité (eID)' }).waitFor({ timeout: TIMEOUT })

  // The card, read by the page engine: progress, toast, answer, chips.
  const card = await drawDocument(page, CARD)
  await choosePhoto(page, 'carte.png', card)
  const progress = await page
    .getByText(/^Lecture de la photo… \d+ %$/)
    .waitFor({ timeout: 5000 })
    .then(() => true, () => false)
  check('scan: the row shows the reading with its progress', progress)
  const read = await toastShown(page, 'Date lue sur la photo ✦', 'Vérifiez qu’il s’agit de la bonne date avant d’enregistrer.', 90_000)
  check('scan: the page engine reads the photo when the native one answers nothing', read, JSON.stringify(await toasts(page)))
  check('scan: the expiry date fills the answer', (await dateValue(page, QUESTION)) === '2031-07-15', await dateValue(page, QUESTION))
  const chips = page.getByRole('button', { name: /20(21|31)$/ })
  const names = await chips.allInnerTexts()
  check(
    'scan: the dates found are offered, the answer lit',
    (await page.getByText('Dates trouvées : touchez la bonne.').isVisible()) &&
      JSON.stringify(names) === JSON.stringify(['Mardi 15 juillet 2031', 'Lundi 12 juillet 2021']) &&
      (await chips.first().getAttribute('aria-pressed')) === 'true',
    JSON.stringify(names),
  )
  check('scan: a chip carries its line as tooltip', (await chips.first().getAttribute('title'))?.includes('15.07.2031'), await chips.first().getAttribute('title'))
  await chips.nth(1).click()
  check('scan: a chip sets the answer', (await dateValue(page, QUESTION)) === '2021-07-12' && (await chips.nth(1).getAttribute('aria-pressed')) === 'true')
  await chips.first().click()
  await screenshot(page, 'add-answer-scan-1440x900')
  await page.setViewportSize({ width: 800, height: 1000 })
  await screenshot(page, 'add-answer-scan-800x1000')
  await page.setViewportSize({ width: 1440, height: 900 })

  const ocr = requests.filter((u) => u.includes('/ocr/')).map((u) => new URL(u).pathname)
  check(
    'scan: the engine’s files come from the interface itself, nothing from outside',
    // With a working native engine the page engine is never needed and loads nothing.
    (ocr.length === 0 || (ocr.includes('/ocr/worker.min.js') && ocr.includes('/ocr/fra.traineddata.gz') && ocr.some((p) => /^\/ocr\/tesseract-core.*\.wasm\.js$/.test(p)))) &&
      requests.every((u) => u.startsWith(bridge.base) || u.startsWith('data:') || u.startsWith('blob:')),
    JSON.stringify(requests.filter((u) => !u.startsWith(bridge.base)).slice(0, 5)),
  )
  check('scan: the window’s content policy lets the engine run', errors.length === 0 && policy.includes("'wasm-unsafe-eval'"), errors.join(' | '))

  // A photo without any date: the ruby toast, the chips gone.
  const blank = await drawDocument(page, ['REMDEX', 'Une photo sans aucune date lisible'])
  await choosePhoto(page, 'vide.png', blank)
  check(
    'scan: no date found',
    await toastShown(page, 'Aucune date trouvée', 'Essayez avec une photo plus nette, prise bien en face et bien éclairée.', 60_000),
    JSON.stringify(await toasts(page)),
  )
  check('scan: the answer stays, the chips go', (await dateValue(page, QUESTION)) === '2031-07-15' && (await page.getByText(/touchez/).count()) === 0)

  // A file that is no image: the failure's toast.
  const chooser = page.waitForEvent('filechooser')
  await page.getByRole('button', { name: 'Choisir une photo' }).click()
  await (await chooser).setFiles({ name: 'faux.png', mimeType: 'image/png', buffer: Buffer.from('pas une image') })
  check('scan: an unreadable file', await toastShown(page, 'Lecture impossible', 'Image illisible', 10_000), JSON.stringify(await toasts(page)))

  // A card whose only printed date is the issue date: the zone's expiry ranks first.
  const zoned = await drawDocument(page, ['CARTE D’IDENTITÉ', 'Délivrée le 12.07.2021', ...cardZone('850312', '310715')])
  await choosePhoto(page, 'zone.png', zoned)
  await toastShown(page, 'Date lue sur la photo ✦', undefined, 60_000)
  const zoneChip = page.getByRole('button', { name: 'Mardi 15 juillet 2031' })
  check(
    'scan: a valid machine-readable zone gives the expiry first',
    (await dateValue(page, QUESTION)) === '2031-07-15' && (await zoneChip.getAttribute('title')) === 'Zone lisible par machine',
    `${await dateValue(page, QUESTION)} ${await zoneChip.getAttribute("title").catch(() => null)}`,
  )

  // Agenda kinds have no scan; choosing another kind clears the chips.
  await page.goto(`${bridge.base}/ajouter?kind=vacances`)
  await page.getByRole('heading', { level: 1, name: 'Vacances ou séjour' }).waitFor({ timeout: TIMEOUT })
  check('scan: none for agenda kinds', (await page.getByRole('button', { name: 'Choisir une photo' }).count()) === 0)

  // Without a camera, the dialog says so.
  await page.goto(`${bridge.base}/ajouter?kind=passeport`)
  await page.getByRole('button', { name: 'Prendre une photo' }).click()
  const dialog = page.getByRole('dialog', { name: 'Prendre une photo du document' })
  await dialog.waitFor({ timeout: TIMEOUT })
  const said = await until(async () => (await dialog.getByRole('alert').count()) > 0 && (await dialog.getByRole('alert').innerText()), 10_000)
  check(
    'camera: without a camera the dialog says so, and offers to try again',
    said === 'Aucune caméra trouvée sur cet ordinateur.' && (await dialog.getByRole('button', { name: 'Réessayer' }).isVisible()),
    String(said),
  )
  await page.keyboard.press('Escape')
  check('camera: Escape closes the dialog', await until(async () => (await dialog.count()) === 0))
  check('scan: no page error', errors.length === 0, errors.join(' | '))
  await page.close()
}
