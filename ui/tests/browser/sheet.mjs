// The detail sheet against the devbridge: view, checklist, edit with the exact save, documents and
// their preview, completion, deletion, focus and Escape, an accessibility audit and screenshots.
import AxeBuilder from '@axe-core/playwright'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { check, itemNamed, must, pdfBytes, screenshot, tempDir, startBridge, testControl, TIMEOUT, until, watchErrors } from './helpers.mjs'
import { settled, toastCover } from './focuskit.mjs'

const CT = 'Contrôle technique'
const CT_EDITED = 'Contrôle technique — Golf'
const PASSPORT = 'Passeport'
const HOLIDAY = 'Vacances à la mer'
const GYM = 'Salle de sport'

const MIB = 1_048_576

/** An uncompressed 24-bit BMP of side × side pixels (2,300 gives about 15 MiB). */
function bmp(side) {
  const row = Math.ceil((side * 3) / 4) * 4
  const size = 54 + row * side
  const b = Buffer.alloc(size)
  b.write('BM', 0)
  b.writeUInt32LE(size, 2)
  b.writeUInt32LE(54, 10)
  b.writeUInt32LE(40, 14)
  b.writeInt32LE(side, 18)
  b.writeInt32LE(side, 22)
  b.writeUInt16LE(1, 26)
  b.writeUInt16LE(24, 28)
  b.writeUInt32LE(row * side, 34)
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const o = 54 + y * row + x * 3
      b[o] = (x * 255) / side
      b[o + 1] = 150
      b[o + 2] = (y * 255) / side
    }
  }
  return b
}

async function seed(bridge, page) {
  const photo = await page.evaluate(() => {
    const c = document.createElement('canvas')
    c.width = 320
    c.height = 200
    const g = c.getContext('2d')
    g.fillStyle = '#f3e6c4'
    g.fillRect(0, 0, 320, 200)
    g.fillStyle = '#b88a3e'
    g.fillRect(20, 20, 120, 60)
    return c.toDataURL('image/jpeg', 0.9)
  })
  const save = (input) => must(bridge, 'save_deadline', { input })
  await save({
    kind: 'ct',
    title: CT,
    category: 'vehicule',
    dueDate: '2026-03-24',
    recurrenceMonths: 12,
    reminders: [14, 3, 0],
    hint: 'Prenez rendez-vous dans une station de contrôle technique.',
    photo,
  })
  await save({ kind: 'passeport', title: PASSPORT, category: 'papiers', dueDate: '2026-04-01', reminders: [30] })
  // Started yesterday, its reminders are all behind it (the core keeps no entry without reminders).
  await save({ kind: 'vacances', title: HOLIDAY, category: 'agenda', dueDate: '2026-03-09', endDate: '2026-03-15', reminders: [7, 1] })
  await save({ kind: 'abonnement', title: GYM, category: 'abonnements', dueDate: '2026-05-02', reminders: [30, 14, 3] })
  return photo
}

async function audit(page, mode) {
  const found = await new AxeBuilder({ page }).include('[role="dialog"]').analyze()
  const bad = found.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
  check(
    `sheet: no serious or critical accessibility fault (${mode})`,
    bad.length === 0,
    bad.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')}`).join(' | '),
  )
}

/** Waits a little for something to show (content that arrives from the core). */
const shows = (locator, timeout = 5000) => locator.first().waitFor({ timeout }).then(() => true, () => false)

// Rows are opened from the list page, which lists every item.
const row = (page, title) => page.getByRole('main').getByText(title, { exact: true })
const listPage = (bridge) => `${bridge.base}/echeances?token=${bridge.token}`

async function openSheet(page, title) {
  await row(page, title).click()
  const sheet = page.getByRole('dialog', { name: title })
  await sheet.waitFor({ timeout: TIMEOUT })
  return sheet
}

/** Every toast the page shows, kept by the page itself: a busy page may outlive a toast's few seconds. */
function recordToasts(page) {
  return page.addInitScript(() => {
    window.__toasts = []
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (!(n instanceof Element) || !n.classList.contains('toast')) continue
          window.__toasts.push({
            title: n.querySelector('.toast__title')?.textContent ?? '',
            body: n.querySelector('.toast__body')?.textContent ?? null,
          })
        }
      }
    }).observe(document, { childList: true, subtree: true })
  })
}

async function toastShown(page, title, body) {
  return until(() =>
    page.evaluate(
      ([t, b]) => window.__toasts.some((x) => x.title === t && (b === undefined || x.body === b)),
      [title, body],
    ),
  )
}

async function attachments(bridge, id) {
  return must(bridge, 'list_attachments', { id })
}

async function wide(context, bridge) {
  const page = await context.newPage()
  await page.setViewportSize({ width: 1440, height: 900 })
  await page.emulateMedia({ reducedMotion: 'reduce' })
  const errors = watchErrors(page)
  await recordToasts(page)
  await page.goto(`${bridge.base}/`)
  const photo = await seed(bridge, page)
  await page.goto(listPage(bridge))
  await row(page, CT).waitFor({ timeout: TIMEOUT })

  // View mode.
  const sheet = await openSheet(page, CT)
  const ct = await itemNamed(bridge, CT)
  check('sheet: focus moves into the sheet', await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]')))
  check('sheet: status and due date', (await sheet.getByText('Dans 14 jours', { exact: true }).isVisible()) && (await sheet.getByText('Mardi 24 mars', { exact: true }).first().isVisible()))
  const reminders = await sheet.getByRole('region', { name: 'Remdex vous préviendra' }).getByRole('listitem').allInnerTexts()
  check(
    'sheet: the reminders still to come, today included',
    JSON.stringify(reminders.map((x) => x.replace(/\s+/g, ' '))) ===
      JSON.stringify(['Mardi 10 mars 2 semaines avant', 'Samedi 21 mars 3 jours avant', 'Mardi 24 mars le jour même']),
    JSON.stringify(reminders),
  )
  check('sheet: renewal, hint and photo', (await sheet.getByText('Se renouvelle automatiquement').isVisible()) && (await shows(sheet.getByRole('img', { name: 'Photo jointe' }))))
  check('sheet: where the renewal counts from', await sheet.getByText('À compter de la date prévue', { exact: true }).isVisible())
  check('sheet: no documents yet', await shows(sheet.getByText('Contrat, facture, certificat : gardez-les ici, à portée de main.')))
  await audit(page, 'view')
  await screenshot(page, 'sheet-view-1440x900')

  // Checklist: add, tick, delete; each sends the whole list.
  await sheet.getByRole('textbox', { name: 'Ex. : Prendre rendez-vous' }).fill('Prendre rendez-vous')
  await sheet.getByRole('button', { name: 'Ajouter l’étape' }).click()
  const added = await until(async () => (await itemNamed(bridge, CT)).checklist.length === 1)
  await sheet.getByRole('checkbox', { name: 'Cocher : Prendre rendez-vous' }).click()
  const ticked = await until(async () => (await itemNamed(bridge, CT)).checklist[0]?.done === true)
  check('checklist: a step is added, then ticked', added && ticked && (await sheet.getByText('1 / 1').isVisible()))
  await sheet.getByRole('button', { name: 'Supprimer l’étape Prendre rendez-vous' }).click()
  check('checklist: a step is deleted', await until(async () => (await itemNamed(bridge, CT)).checklist.length === 0))

  // Edit without touching the photo: no photo and no removal are sent.
  await sheet.getByRole('button', { name: 'Modifier', exact: true }).click()
  check('edit: focus goes to the name', await page.evaluate(() => document.activeElement?.id !== '' && document.activeElement?.tagName === 'INPUT'))
  await audit(page, 'edit')
  await screenshot(page, 'sheet-edit-1440x900')
  const yearly = sheet.getByRole('button', { name: 'Chaque année', exact: true })
  await yearly.focus()
  await page.keyboard.press('ArrowRight')
  check('edit: the arrow keys move between rhythm chips', (await page.evaluate(() => document.activeElement?.textContent?.trim())) === 'Tous les 2 ans')
  // The renewal rule, in plain words, for a renewing item: counted from the day it is done from now on.
  const rule = sheet.getByRole('group', { name: 'Prochaine échéance', exact: true })
  check('edit: the renewal rule starts as stored', JSON.stringify(await rule.locator('[data-state="on"]').allTextContents()) === JSON.stringify(['À compter de la date prévue']))
  await rule.getByRole('button', { name: 'À compter du jour où c’est fait' }).click()
  await sheet.getByRole('textbox', { name: 'Nom' }).fill(CT_EDITED)
  await sheet.getByRole('textbox', { name: 'Montant' }).pressSequentially('45.567')
  check('edit: the amount field masks what is typed', (await sheet.getByRole('textbox', { name: 'Montant' }).inputValue()) === '45,56')
  await sheet.getByRole('button', { name: 'Enregistrer' }).click()
  check('edit: saved with its toast', await toastShown(page, 'Modifications enregistrées'))
  const edited = await until(async () => itemNamed(bridge, CT_EDITED))
  const keptPhoto = edited && (await must(bridge, 'get_photo', { id: edited.id }))
  check(
    'edit: fields saved, photo untouched',
    edited?.amount === 45.56 && edited.recurrenceMonths === 12 && edited.renewFrom === 'done' && edited.hasPhoto && keptPhoto === photo && edited.hint === ct.hint,
    JSON.stringify(edited),
  )

  // Edit removing the photo.
  const sheet2 = page.getByRole('dialog', { name: CT_EDITED })
  await page.getByRole('status').getByRole('button', { name: 'Fermer' }).first().click()
  const toastGone = await until(async () => (await page.getByRole('status').getByText('Modifications enregistrées').count()) === 0)
  check('toasts: closing one leaves the sheet open', (await sheet2.isVisible()) && toastGone, `sheet ${await sheet2.isVisible()} toast gone ${toastGone}`)
  await sheet2.getByRole('button', { name: 'Modifier', exact: true }).click()
  await sheet2.getByRole('button', { name: 'Retirer' }).click()
  await sheet2.getByRole('button', { name: 'Enregistrer' }).click()
  check('edit: a removed photo is removed', await until(async () => (await itemNamed(bridge, CT_EDITED)).hasPhoto === false))

  // Documents: several at once (small ones as the page hands them, large ones from disk), a 21 MiB one refused.
  let chooser = page.waitForEvent('filechooser')
  await sheet2.getByRole('button', { name: 'Joindre un document' }).click()
  await (await chooser).setFiles([
    { name: 'facture.PDF', mimeType: 'application/octet-stream', buffer: pdfBytes() },
    { name: 'relevé.csv', mimeType: 'text/csv', buffer: Buffer.from('date;montant\n2026-03-01;45,50\n') },
    { name: 'archive.zip', mimeType: 'application/zip', buffer: Buffer.from('PK\u0003\u0004') },
  ])
  await until(async () => (await attachments(bridge, ct.id)).length === 3)
  const dir = tempDir('remdex-ui-files-')
  writeFileSync(join(dir, 'grand-plan.bmp'), bmp(2300))
  writeFileSync(join(dir, 'trop-gros.bin'), Buffer.alloc(21 * MIB))
  await sheet2.getByRole('button', { name: 'Joindre un document' }).waitFor()
  chooser = page.waitForEvent('filechooser')
  await sheet2.getByRole('button', { name: 'Joindre un document' }).click()
  await (await chooser).setFiles([join(dir, 'trop-gros.bin'), join(dir, 'grand-plan.bmp')])
  check(
    'documents: a 21 MiB file is refused',
    await toastShown(page, '« trop-gros.bin » est trop lourd', '20 Mo maximum par document.'),
    JSON.stringify(await page.evaluate(() => window.__toasts)),
  )
  const docs = await until(async () => {
    const list = await attachments(bridge, ct.id)
    return list.length === 4 ? list : null
  }, 15_000)
  check(
    'documents: the others are attached, in order',
    docs?.map((d) => d.name).join() === 'facture.PDF,relevé.csv,archive.zip,grand-plan.bmp',
    JSON.stringify(docs),
  )
  const docsRegion = sheet2.getByRole('region', { name: 'Documents' })
  const bigRow = docsRegion.getByRole('button', { name: /^grand-plan\.bmp/ })
  await bigRow.waitFor()
  check('documents: sizes are shown', await shows(docsRegion.getByText('15,1 Mo')))
  check('documents: a large image gets no thumbnail', (await bigRow.locator('img').count()) === 0)

  // A PDF under a generic type is previewed as a PDF, in the page, from an object address.
  await docsRegion.getByRole('button', { name: /^facture\.PDF/ }).click()
  const preview = page.getByRole('dialog', { name: 'facture.PDF' })
  const frame = preview.locator('iframe')
  await frame.waitFor({ timeout: TIMEOUT })
  const pdfType = await frame.evaluate((f) => fetch(f.src).then((r) => r.blob()).then((b) => b.type))
  check('preview: facture.PDF of a generic type shows as a PDF', pdfType === 'application/pdf', pdfType)
  await audit(page, 'preview')
  await screenshot(page, 'sheet-preview-1440x900')
  await preview.getByRole('button', { name: 'Ouvrir avec l’application' }).click()
  const opened = await until(async () => (await testControl(bridge, 'GET', '/test/platform')).opened?.find((p) => p.includes('remdex-documents')))
  check('preview: "Ouvrir avec l’application" reaches the native side', !!opened && opened.endsWith('facture.PDF'), String(opened))
  await page.keyboard.press('Escape')
  await preview.waitFor({ state: 'hidden' }).catch(() => {})
  check('preview: Escape closes the preview first', (await preview.isHidden()) && (await sheet2.isVisible()))

  await bigRow.click()
  const bigPreview = page.getByRole('dialog', { name: 'grand-plan.bmp' })
  const width = await until(() => bigPreview.getByRole('img', { name: 'grand-plan.bmp' }).evaluate((i) => i.naturalWidth).catch(() => 0), 20_000)
  check('preview: the large image is fetched and shown', width === 2300, String(width))
  await bigPreview.getByRole('button', { name: 'Fermer' }).click()

  await docsRegion.getByRole('button', { name: /^relevé\.csv/ }).click()
  const csv = page.getByRole('dialog', { name: 'relevé.csv' })
  check('preview: a text document shows its text', await shows(csv.getByText('2026-03-01;45,50')))
  await page.keyboard.press('Escape')
  await csv.waitFor({ state: 'hidden' })
  await docsRegion.getByRole('button', { name: /^archive\.zip/ }).click()
  const zip = page.getByRole('dialog', { name: 'archive.zip' })
  check(
    'preview: another kind says so and points to the application',
    (await shows(zip.getByText('Pas d’aperçu pour ce format.'))) &&
      (await zip.getByText('Ouvrez-le avec l’application de votre ordinateur.').isVisible()),
  )
  await page.keyboard.press('Escape')
  await zip.waitFor({ state: 'hidden' })

  // A native failure is shown as its toast.
  await testControl(bridge, 'POST', '/test/default-handler', { fail: 'Aucune application pour ce type de fichier' })
  await docsRegion.getByRole('button', { name: /^facture\.PDF/ }).click()
  await preview.getByRole('button', { name: 'Ouvrir avec l’application' }).click()
  check('preview: a failed opening shows the native text', await toastShown(page, 'Impossible d’ouvrir le document', 'Aucune application pour ce type de fichier'))
  await testControl(bridge, 'POST', '/test/default-handler', { fail: null })
  await page.keyboard.press('Escape')
  await preview.waitFor({ state: 'hidden' })

  await docsRegion.getByRole('button', { name: 'Supprimer facture.PDF' }).click()
  const question = docsRegion.getByText('Supprimer « facture.PDF » ?')
  await question.waitFor()
  await docsRegion.getByRole('heading', { name: 'Documents' }).click()
  check('documents: a click elsewhere drops the inline question', await question.waitFor({ state: 'hidden', timeout: 3000 }).then(() => true, () => false))
  await docsRegion.getByRole('button', { name: 'Supprimer facture.PDF' }).click()
  await question.waitFor()
  await docsRegion.getByRole('button', { name: 'Supprimer', exact: true }).click()
  check('documents: deleted after the inline question', await until(async () => (await attachments(bridge, ct.id)).length === 3))

  // Completing a renewing deadline keeps the sheet open on its next date: a year after today, the
  // day it was done, and no longer after the old due date.
  await sheet2.getByRole('button', { name: "C'est fait" }).click()
  const rolled = await until(async () => (await itemNamed(bridge, CT_EDITED)).dueDate === '2027-03-10')
  check('complete: a renewing deadline rolls forward from the day it is done', rolled, (await itemNamed(bridge, CT_EDITED)).dueDate)
  check('complete: its toast names the next date', await toastShown(page, 'Bravo, c’est réglé ✦', 'Remdex a déjà prévu la prochaine fois : le 10 mars 2027.'))
  check('complete: the sheet stays open on the next date', (await sheet2.isVisible()) && (await shows(sheet2.getByText('Dans 1 an', { exact: true }))))

  await page.keyboard.press('Escape')
  await sheet2.waitFor({ state: 'hidden' })
  check('sheet: Escape closes it and focus goes back to its row', await page.evaluate((t) => document.activeElement?.textContent?.includes(t) ?? false, CT_EDITED))

  // Completing a one-off closes the sheet.
  const passport = await openSheet(page, PASSPORT)
  check('sheet: no renewal rule for a one-off', (await passport.getByText(/^À compter/).count()) === 0)
  await passport.getByRole('button', { name: 'Modifier', exact: true }).click()
  check('edit: no renewal choice for a one-off', (await passport.getByRole('group', { name: 'Prochaine échéance' }).count()) === 0)
  await passport.getByRole('button', { name: 'Annuler' }).click()
  await passport.getByRole('button', { name: "C'est fait" }).click()
  await passport.waitFor({ state: 'hidden' }).catch(() => {})
  check('complete: a one-off is settled and its sheet closes', (await passport.isHidden()) && (await itemNamed(bridge, PASSPORT)).status === 'done')

  // An agenda entry under way whose reminders are past; several days switched off clears the end.
  const holiday = await openSheet(page, HOLIDAY)
  check(
    'agenda: under way, no other reminder',
    (await shows(holiday.getByText('En cours · jusqu’au 15 mars', { exact: true }))) &&
      (await holiday.getByText('Pas d’autre rappel pour celui-ci.', { exact: true }).isVisible()),
    `${JSON.stringify((await itemNamed(bridge, HOLIDAY))?.reminders)} ${await holiday.innerText()}`,
  )
  check('agenda: closed with "Fermer", nothing to complete', (await holiday.getByRole('button', { name: "C'est fait" }).count()) === 0 && (await holiday.getByRole('button', { name: 'Fermer', exact: true }).count()) === 2)
  await holiday.getByRole('button', { name: 'Modifier', exact: true }).click()
  const several = holiday.getByRole('switch', { name: 'Sur plusieurs jours' })
  check('agenda: several days is on for an entry with an end', (await several.getAttribute('aria-checked')) === 'true')
  await several.click()
  await holiday.getByRole('button', { name: 'Enregistrer' }).click()
  const cleared = await until(async () => (await itemNamed(bridge, HOLIDAY)).endDate === null)
  check('agenda: switching several days off clears the end date', cleared)
  await page.keyboard.press('Escape')

  // Deleting asks first, then says so.
  const gym = await openSheet(page, GYM)
  await gym.getByRole('button', { name: 'Supprimer', exact: true }).click()
  await gym.getByText('Supprimer définitivement ?', { exact: true }).waitFor()
  await gym.getByRole('button', { name: 'Supprimer', exact: true }).click()
  check('delete: toast after confirmation', await toastShown(page, 'Échéance supprimée', `«\u00a0${GYM}\u00a0» ne vous sera plus rappelée.`))
  check('delete: gone from the core and the sheet closed', (await itemNamed(bridge, GYM)) === null && (await gym.isHidden()))

  check('sheet: no page error and nothing refused by the page policy', errors.length === 0, errors.join(' | '))
  await page.close()
}

async function narrow(context, bridge) {
  const page = await context.newPage()
  await page.setViewportSize({ width: 800, height: 1000 })
  await page.emulateMedia({ reducedMotion: 'reduce' })
  const errors = watchErrors(page)
  await page.goto(listPage(bridge))
  const sheet = await openSheet(page, CT_EDITED)
  const box = await sheet.boundingBox()
  check('narrow: the sheet rises from the bottom, full width', !!box && box.x === 0 && box.width === 800 && Math.round(box.y + box.height) === 1000, JSON.stringify(box))
  await audit(page, 'narrow view')
  await screenshot(page, 'sheet-view-800x1000')
  await sheet.getByRole('button', { name: 'Modifier', exact: true }).click()
  await screenshot(page, 'sheet-edit-800x1000')
  await sheet.getByRole('button', { name: 'Annuler' }).click()
  await sheet.getByRole('region', { name: 'Documents' }).getByRole('button', { name: /^grand-plan\.bmp/ }).click()
  await page.getByRole('dialog', { name: 'grand-plan.bmp' }).getByRole('img').waitFor()
  await screenshot(page, 'sheet-preview-800x1000')
  check('narrow: no page error', errors.length === 0, errors.join(' | '))
  await page.close()
}

// The toasts that answer the sheet's buttons stand where they cover none of its controls, at every width.
async function toastsBeside(context, bridge) {
  for (const size of [{ width: 1440, height: 900 }, { width: 800, height: 1000 }, { width: 390, height: 844 }]) {
    const at = `${size.width}x${size.height}`
    const page = await context.newPage()
    await page.setViewportSize(size)
    await page.emulateMedia({ reducedMotion: 'reduce' })
    await page.goto(listPage(bridge))
    await row(page, CT_EDITED).waitFor({ timeout: TIMEOUT })
    const sheet = await openSheet(page, CT_EDITED)
    await settled(sheet)
    await sheet.getByRole('button', { name: 'Modifier', exact: true }).click()
    await sheet.getByRole('button', { name: 'Enregistrer' }).click()
    await page.getByRole('status').getByText('Modifications enregistrées').waitFor({ timeout: TIMEOUT })
    await page.waitForTimeout(400)
    let cover = await toastCover(sheet)
    check(`toasts at ${at}: "Modifications enregistrées" covers none of the sheet’s controls`, cover.toasts > 0 && cover.hits.length === 0, JSON.stringify(cover))
    await screenshot(page, `sheet-toast-saved-${at}`)
    await sheet.getByRole('button', { name: "C'est fait" }).click()
    await page.getByRole('status').getByText('Bravo, c’est réglé ✦').waitFor({ timeout: TIMEOUT })
    await page.waitForTimeout(400)
    cover = await toastCover(sheet)
    check(`toasts at ${at}: the toast of "C’est fait" covers none of the sheet’s controls`, cover.toasts > 0 && cover.hits.length === 0, JSON.stringify(cover))
    await screenshot(page, `sheet-toast-done-${at}`)
    await page.close()
  }
}

// The ring and the heading beside it say the same count from the first frame, motion or not.
async function oneCount(context, bridge) {
  const late = await must(bridge, 'save_deadline', { input: { kind: 'impots', title: 'Impôts en retard', category: 'finances', dueDate: '2026-02-13', reminders: [7] } })
  const page = await context.newPage()
  await page.setViewportSize({ width: 1440, height: 900 })
  await page.emulateMedia({ reducedMotion: 'no-preference' })
  await page.goto(listPage(bridge))
  await row(page, 'Impôts en retard').waitFor({ timeout: TIMEOUT })
  await row(page, 'Impôts en retard').click()
  const sheet = page.getByRole('dialog', { name: 'Impôts en retard' })
  await sheet.waitFor({ timeout: TIMEOUT })
  const ring = await sheet.locator('.days-ring').innerText()
  const heading = await sheet.getByText('En retard de 25 jours', { exact: true }).count()
  check('sheet at 1440x900: the ring says 25 days from the first frame, as its heading does', ring.replace(/\s+/g, ' ').trim().toLowerCase() === '25 jours' && heading === 1, `ring "${ring}", heading ${heading}`)
  await screenshot(page, 'sheet-count-1440x900')
  await page.keyboard.press('Escape')
  await must(bridge, 'complete_deadline', { id: late.id })
  await page.getByRole('tab', { name: 'Réglées' }).click()
  await row(page, 'Impôts en retard').click()
  await sheet.waitFor({ timeout: TIMEOUT })
  const settledRing = (await sheet.locator('.days-ring').textContent()).trim()
  check('sheet at 1440x900: a settled item’s ring counts nothing and its heading says when', settledRing === 'Réglé' && (await sheet.getByText('Réglé le 10 mars 2026', { exact: true }).count()) === 1, settledRing)
  await page.close()
}

// A tick shows at once, before the save answers; a save that fails puts it back and says so.
async function tickAtOnce(context, bridge) {
  const page = await context.newPage()
  await page.setViewportSize({ width: 1440, height: 900 })
  await page.emulateMedia({ reducedMotion: 'reduce' })
  await page.goto(listPage(bridge))
  await row(page, CT_EDITED).waitFor({ timeout: TIMEOUT })
  const item = await itemNamed(bridge, CT_EDITED)
  await must(bridge, 'set_checklist', { id: item.id, steps: [{ text: 'Prendre rendez-vous', done: false }] })
  await page.reload()
  const sheet = await openSheet(page, CT_EDITED)
  let answer = 'slow'
  await page.route('**/invoke', async (route) => {
    const body = route.request().postDataJSON()
    if (body?.cmd !== 'set_checklist') return route.continue()
    await new Promise((r) => setTimeout(r, 1500))
    if (answer === 'fail') return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ error: 'Base de données verrouillée' }) })
    return route.continue()
  })
  const box = sheet.getByRole('checkbox', { name: 'Cocher : Prendre rendez-vous' })
  await box.click()
  const ticked = sheet.getByRole('checkbox', { name: 'Décocher : Prendre rendez-vous' })
  const atOnce = await ticked.waitFor({ timeout: 300 }).then(() => true, () => false)
  check('checklist: the tick shows at once, before the save answers', atOnce && (await ticked.getAttribute('aria-checked')) === 'true')
  check('checklist: the slow save lands', await until(async () => (await itemNamed(bridge, CT_EDITED)).checklist[0]?.done === true, 5000))
  answer = 'fail'
  await ticked.click()
  const untickedAtOnce = await box.waitFor({ timeout: 300 }).then(() => true, () => false)
  const back = await ticked.waitFor({ timeout: 5000 }).then(() => true, () => false)
  const said = await shows(page.getByRole('status').getByText('Impossible d’enregistrer les étapes'))
  check('checklist: a failed save puts the tick back with a toast', untickedAtOnce && back && said, `at once ${untickedAtOnce}, back ${back}, toast ${said}`)
  await page.unroute('**/invoke')
  await page.close()
}

export async function run(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })  // past the first run
  await wide(context, bridge)
  await narrow(context, bridge)
  await toastsBeside(context, bridge)
  await tickAtOnce(context, bridge)
  await oneCount(context, bridge)
}
