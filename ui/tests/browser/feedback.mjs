// The feedback dialog posting to remdex-server on loopback, its limits and stars, and the failure text.
import { check, must, screenshot, startBridge, TIMEOUT, until } from './helpers.mjs'
import { audit, go, openPage, shows, sizeName, SIZES, startBridgeOn, WIDE } from './pagekit.mjs'
import { startServerWithData, storedReviews, toast } from './settingsKit.mjs'

export async function run(context) {
  const server = await startServerWithData()
  const bridge = await startBridgeOn(server.url, { clock: '2026-03-10T09:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'user_name', value: 'Ana' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  const info = await must(bridge, 'app_info')
  const policy = (await fetch(bridge.url)).headers.get('content-security-policy') ?? ''
  const connect = policy.split(';').map((x) => x.trim()).find((x) => x.startsWith('connect-src')) ?? ''
  check('feedback: the page policy lets the page reach exactly the server’s origin', connect.split(' ').filter((x) => x.startsWith('http')).join(' ') === server.url, connect)

  // A suggestion: two characters cannot be sent; a real one arrives with every field.
  const page = await openPage(context, bridge, '/', { size: WIDE })
  await page.getByRole('button', { name: 'Suggérer une idée' }).click()
  const idea = page.getByRole('dialog', { name: 'Une idée pour Remdex ?' })
  await idea.waitFor()
  const send = idea.getByRole('button', { name: 'Envoyer' })
  await idea.getByRole('textbox', { name: 'Votre idée…' }).fill(' ab ')
  check('feedback: a suggestion of two characters cannot be sent', await send.isDisabled())
  check('feedback: the name field starts with the first name', (await idea.getByRole('textbox', { name: 'Prénom (facultatif)' }).inputValue()) === 'Ana')
  await idea.getByRole('textbox', { name: 'Votre idée…' }).fill('  Un rappel pour le vaccin du chat  ')
  await idea.getByRole('textbox', { name: 'E-mail pour vous répondre (facultatif)' }).fill(' ana@example.be ')
  await screenshot(page, 'feedback-suggestion-1440x900')
  await send.click()
  check('feedback: a sent idea closes the dialog and thanks', await shows(toast(page, 'Merci pour votre idée ✦'), TIMEOUT))
  let rows = await until(() => storedReviews(server).length === 1 && storedReviews(server))
  const r = rows?.[0] ?? {}
  check(
    'feedback: remdex-server stored the suggestion with every field',
    r.kind === 'suggestion' && r.rating === 5 && r.comment === 'Un rappel pour le vaccin du chat' && r.publish === 0 && r.name === 'Ana' && r.email === 'ana@example.be' && r.locale === 'fr' && r.platform === (info.platform ?? 'web') && r.version === info.version && r.device_id === (info.deviceId ?? ''),
    JSON.stringify(r),
  )

  // A review of 3 stars goes with publish false; the e-mail is kept for the page's life.
  await go(page, '/reglages')
  const ask = page.getByRole('region', { name: 'Votre avis compte' }).getByRole('button', { name: 'Donner mon avis' })
  for (const size of SIZES) {
    await page.setViewportSize(size)
    await ask.click()
    const dialog = page.getByRole('dialog', { name: 'Que pensez-vous de Remdex ?' })
    await dialog.waitFor()
    await dialog.getByRole('button', { name: '5 étoiles' }).click()
    check(`feedback at ${sizeName(size)}: five stars say "Excellent" and offer publication`, (await dialog.locator('.fb__word').innerText()) === 'Excellent' && (await dialog.getByRole('checkbox').isChecked()))
    await page.waitForTimeout(300)
    await screenshot(page, `feedback-review-${sizeName(size)}`)
    await audit(page, `feedback dialog at ${sizeName(size)}`)
    const room = await dialog.getByRole('textbox', { name: 'E-mail pour vous répondre (facultatif)' }).evaluate((field) => {
      const style = getComputedStyle(field)
      const canvas = document.createElement('canvas').getContext('2d')
      canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
      const free = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
      return { free: Math.round(free), need: Math.round(canvas.measureText(field.getAttribute('placeholder') ?? '').width) }
    })
    check(`feedback at ${sizeName(size)}: the e-mail field's placeholder shows whole`, room.need <= room.free + 1, JSON.stringify(room))
    if (size !== WIDE) break
    await dialog.getByRole('button', { name: 'Fermer' }).click()
  }
  const dialog = page.getByRole('dialog', { name: 'Que pensez-vous de Remdex ?' })
  check('feedback: the e-mail is kept during the page’s life', (await dialog.getByRole('textbox', { name: 'E-mail pour vous répondre (facultatif)' }).inputValue()) === 'ana@example.be')
  await dialog.getByRole('button', { name: '3 étoiles' }).click()
  check('feedback: three stars hide the publication box', (await dialog.getByRole('checkbox').count()) === 0)
  await dialog.getByRole('button', { name: 'Envoyer' }).click()
  check('feedback: a sent review thanks', await shows(toast(page, 'Merci pour votre avis ✦'), TIMEOUT))
  rows = await until(() => storedReviews(server).length === 2 && storedReviews(server))
  const v = rows?.[1] ?? {}
  check('feedback: a review of 3 stars is stored with publish false', v.kind === 'review' && v.rating === 3 && v.publish === 0, JSON.stringify(v))
  check('feedback: a sent review writes review_prompt "done"', (await until(async () => (await must(bridge, 'get_snapshot')).settings.review_prompt === 'done')) === true)
  check('feedback: no page error', page.errors.filter((e) => !/favicon/.test(e)).length === 0, page.errors.join(' | '))
  await page.close()

  // Server down: the dialog stays open with the failure text.
  const down = await startBridge({ clock: '2026-03-10T09:00:00' })
  await must(down, 'set_setting', { key: 'onboarded', value: '1' })
  const p = await openPage(context, down, '/reglages', { size: WIDE })
  await p.getByRole('region', { name: 'Votre avis compte' }).getByRole('button', { name: 'Donner mon avis' }).click()
  const d = p.getByRole('dialog', { name: 'Que pensez-vous de Remdex ?' })
  await d.getByRole('button', { name: '4 étoiles' }).click()
  await d.getByRole('button', { name: 'Envoyer' }).click()
  const alert = d.getByRole('alert')
  check(
    'feedback: with the server down the dialog stays open with the failure text',
    (await shows(alert, TIMEOUT)) && (await alert.innerText()) === 'Envoi impossible pour le moment. Vérifiez votre connexion à Internet puis réessayez.',
  )
  await p.close()
}
