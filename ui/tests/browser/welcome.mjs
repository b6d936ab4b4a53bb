// The first-run flow into the add form's queue, the sharing prompt's due rule and the review prompt's conditions.
import { check, must, screenshot, snapshot, startBridge, TIMEOUT, until } from './helpers.mjs'
import { focusIs, pageBehindInert, settled, tabsStayIn } from './focuskit.mjs'
import { audit, go, openPage, seed, shows, sizeName, SIZES, WIDE } from './pagekit.mjs'

const CT = { kind: 'ct', title: 'Contrôle technique', category: 'vehicule' }

async function firstRun(context) {
  for (const size of SIZES) {
    const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
    const page = await openPage(context, bridge, '/', { size })
    const layer = page.getByRole('dialog', { name: 'Bienvenue' })
    check(`first run at ${sizeName(size)}: shows while onboarded is not 1`, await shows(layer, TIMEOUT))
    await page.waitForTimeout(400)
    await screenshot(page, `welcome-0-${sizeName(size)}`)
    await audit(page, `first run step 0 at ${sizeName(size)}`)
    await layer.getByRole('button', { name: 'Commencer' }).click()
    const name = layer.getByRole('textbox', { name: 'Votre prénom' })
    await name.waitFor()
    check(`first run at ${sizeName(size)}: the first-name field takes the focus`, await until(() => name.evaluate((el) => el === document.activeElement)))
    await name.fill(' Ana ')
    await page.waitForTimeout(300)
    await screenshot(page, `welcome-1-${sizeName(size)}`)
    await name.press('Enter')
    const ct = layer.getByRole('button', { name: 'Contrôle technique' })
    check(`first run at ${sizeName(size)}: Enter goes on to the kinds`, await shows(ct))
    const pressed = await layer.locator('.welcome__kind[aria-pressed=true]').allInnerTexts()
    check(`first run at ${sizeName(size)}: three kinds chosen at first`, pressed.length === 3, pressed.join(' | '))
    await page.waitForTimeout(300)
    await screenshot(page, `welcome-2-${sizeName(size)}`)
    await audit(page, `first run step 2 at ${sizeName(size)}`)
    if (size === WIDE) {
      // Removing all three gives "C’est parti" and the home page.
      for (const id of pressed) await layer.getByRole('button', { name: id.trim() }).click()
      await layer.getByRole('button', { name: 'Continuer' }).click()
      const go = layer.getByRole('button', { name: 'C’est parti' })
      check('first run: without kinds the final button reads "C’est parti"', await shows(go))
      await page.waitForTimeout(300)
      await screenshot(page, `welcome-3-${sizeName(size)}`)
      await audit(page, `first run step 3 at ${sizeName(size)}`)
      await go.click()
      await layer.waitFor({ state: 'detached', timeout: TIMEOUT }).catch(() => {})
      const s = (await snapshot(bridge)).settings
      check('first run: "C’est parti" writes the trimmed name and onboarded, and stays home', s.user_name === 'Ana' && s.onboarded === '1' && new URL(page.url()).pathname === '/', `${JSON.stringify(s)} ${page.url()}`)
    } else {
      await layer.getByRole('button', { name: 'Continuer' }).click()
      await page.waitForTimeout(300)
      await screenshot(page, `welcome-3-${sizeName(size)}`)
      await layer.getByRole('button', { name: 'Ajouter mes dates' }).click()
      await page.waitForURL(/\/ajouter/, { timeout: TIMEOUT })
      const url = new URL(page.url())
      check('first run: "Ajouter mes dates" opens the add form with the queue in order', url.pathname === '/ajouter' && url.searchParams.get('queue') === 'ct,eid,impots', page.url())
      check('first run: the add form opens on "Contrôle technique" with two more after it', (await shows(page.getByRole('heading', { name: 'Contrôle technique' }), TIMEOUT)) && (await shows(page.getByText('Encore 2 après celle-ci'))))
      const s = (await snapshot(bridge)).settings
      check('first run: name and onboarded written', s.user_name === 'Ana' && s.onboarded === '1', JSON.stringify(s))
    }
    await page.close()
  }
}

async function sharePrompt(context) {
  const bridge = await startBridge({ clock: '2026-01-31T09:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  const page = await openPage(context, bridge, '/', { size: WIDE })
  const prompt = page.getByRole('dialog', { name: 'Gardez vos échéances partout' })
  await page.waitForTimeout(2500)
  check('share prompt: not without an active item', (await prompt.count()) === 0)
  await page.close()

  await seed(bridge, [{ ...CT, dueDate: '2026-02-20' }])
  for (const size of SIZES) {
    const p = await openPage(context, bridge, '/', { size })
    const dialog = p.getByRole('dialog', { name: 'Gardez vos échéances partout' })
    check(`share prompt at ${sizeName(size)}: not at once (waits 1.5 s)`, (await dialog.count()) === 0)
    check(`share prompt at ${sizeName(size)}: shows after the wait`, await shows(dialog, TIMEOUT))
    await p.waitForTimeout(500)
    await screenshot(p, `share-prompt-${sizeName(size)}`)
    await audit(p, `share prompt at ${sizeName(size)}`)
    await p.close()
  }
  const p = await openPage(context, bridge, '/', { size: WIDE })
  const dialog = p.getByRole('dialog', { name: 'Gardez vos échéances partout' })
  await dialog.waitFor({ timeout: TIMEOUT })
  await dialog.getByRole('button', { name: 'Plus tard (je vous le reproposerai dans un mois)' }).click()
  const next = await until(async () => (await snapshot(bridge)).settings.share_prompt_next)
  // The dialog leaves with its closing animation; the write can land before it is gone.
  const closed = await dialog.waitFor({ state: 'detached', timeout: TIMEOUT }).then(() => true, () => false)
  check('share prompt: "Plus tard" on 31 January sets the next date to 28 February', next === '2026-02-28' && closed, next)
  await p.reload()
  await p.waitForTimeout(2500)
  check('share prompt: not due again before that date', (await dialog.count()) === 0)
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2026-01-31' })
  await p.reload()
  await dialog.waitFor({ timeout: TIMEOUT })
  await dialog.getByRole('button', { name: /Avec votre foyer/ }).click()
  await p.waitForURL(/\/reglages#foyer/, { timeout: TIMEOUT })
  check('share prompt: "Avec votre foyer" opens /reglages#foyer and postpones', new URL(p.url()).hash === '#foyer' && (await snapshot(bridge)).settings.share_prompt_next === '2026-02-28')
  await p.close()

  // Someone sharing is never asked.
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2026-01-31' })
  await must(bridge, 'set_setting', { key: 'cal_token', value: '0123456789abcdef0123456789abcdef' })
  const q = await openPage(context, bridge, '/', { size: WIDE })
  await q.waitForTimeout(2500)
  check('share prompt: never with an online feed', (await q.getByRole('dialog', { name: 'Gardez vos échéances partout' }).count()) === 0)
  await q.close()
}

// Right after the first run the home visit it leads to is left alone; the next one asks, as a
// modal layer that keeps the focus and gives it back.
async function shareAfterFirstRun(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await seed(bridge, [{ ...CT, dueDate: '2026-04-20' }])
  const page = await openPage(context, bridge, '/', { size: WIDE })
  const layer = page.getByRole('dialog', { name: 'Bienvenue' })
  await layer.waitFor({ timeout: TIMEOUT })
  await layer.getByRole('button', { name: 'Commencer' }).click()
  await layer.getByRole('textbox', { name: 'Votre prénom' }).press('Enter')
  await layer.getByRole('button', { name: 'Contrôle technique' }).waitFor()
  for (const id of await layer.locator('.welcome__kind[aria-pressed=true]').allInnerTexts()) await layer.getByRole('button', { name: id.trim() }).click()
  await layer.getByRole('button', { name: 'Continuer' }).click()
  await layer.getByRole('button', { name: 'C’est parti' }).click()
  await layer.waitFor({ state: 'detached', timeout: TIMEOUT })
  const prompt = page.getByRole('dialog', { name: 'Gardez vos échéances partout' })
  await page.waitForTimeout(2500)
  check('share prompt at 1440x900: not on the home visit right after the first run', (await prompt.count()) === 0)
  await screenshot(page, 'share-after-first-run-1440x900')
  await go(page, '/agenda')
  await page.waitForTimeout(2000)
  check('share prompt at 1440x900: not over another page than home', (await prompt.count()) === 0)
  await go(page, '/')
  check('share prompt at 1440x900: the next home visit asks', await shows(prompt, TIMEOUT))
  await settled(prompt)
  const left = await tabsStayIn(page, prompt)
  check('share prompt at 1440x900: Tab stays in it', left === '', left)
  check('share prompt at 1440x900: the page behind it is inert', await pageBehindInert(page))
  await page.keyboard.press('Escape')
  const closed = await prompt.waitFor({ state: 'detached', timeout: TIMEOUT }).then(() => true, () => false)
  const next = await until(async () => (await snapshot(bridge)).settings.share_prompt_next)
  check('share prompt at 1440x900: Escape closes it and asks again in a month', closed && next === '2026-04-10', `${closed} ${next}`)
  check('share prompt at 1440x900: the focus is on the page again, not lost', !(await pageBehindInert(page)) && (await focusIs(page)) !== 'the page body', await focusIs(page))
  await page.close()
}

async function reviewPrompt(context) {
  const bridge = await startBridge({ clock: '2026-03-10T09:00:00' })
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  await seed(bridge, [
    { ...CT, dueDate: '2026-04-01' },
    { ...CT, title: 'Contrôle technique 2', dueDate: '2026-04-02' },
  ])
  const now = Math.floor(Date.now() / 1000)
  await must(bridge, 'set_setting', { key: 'first_use', value: String(now - 6 * 86400) })
  const review = (p) => p.getByRole('dialog', { name: 'Que pensez-vous de Remdex ?' })

  // Two items: nothing after 12 s.
  let page = await openPage(context, bridge, '/', { size: WIDE })
  await page.waitForTimeout(13_500)
  check('review prompt: not with fewer than 3 items', (await review(page).count()) === 0)
  // Opened from the side bar in a page life where the prompt never ran: closing writes nothing.
  await page.getByRole('button', { name: 'Donner mon avis' }).click()
  await review(page).getByRole('button', { name: 'Fermer' }).click()
  await page.waitForTimeout(300)
  check('review prompt: closing a dialog opened by hand writes nothing', (await snapshot(bridge)).settings.review_prompt === undefined)
  await page.close()

  await seed(bridge, [{ ...CT, title: 'Contrôle technique 3', dueDate: '2026-04-03' }])
  await must(bridge, 'set_setting', { key: 'first_use', value: String(now - 4 * 86400) })
  page = await openPage(context, bridge, '/', { size: WIDE })
  await page.waitForTimeout(13_500)
  check('review prompt: not before 5 days of use', (await review(page).count()) === 0)
  await page.close()

  await must(bridge, 'set_setting', { key: 'first_use', value: String(now - 6 * 86400) })
  page = await openPage(context, bridge, '/', { size: WIDE })
  const opened = await shows(review(page), 20_000)
  check('review prompt: opens 12 s after start with 3 items after 5 days, offering "Ne plus demander"', opened && (await review(page).getByRole('button', { name: 'Ne plus demander' }).isVisible()))
  await review(page).getByRole('button', { name: 'Fermer' }).click()
  const later = await until(async () => (await snapshot(bridge)).settings.review_prompt)
  const at = Number(String(later).slice(6))
  check('review prompt: closing it with the cross postpones by seven days', String(later).startsWith('later:') && Math.abs(at - (now + 604800)) < 120, later)
  await page.close()
}

export async function run(context) {
  await firstRun(context)
  await sharePrompt(context)
  await shareAfterFirstRun(context)
  await reviewPrompt(context)
}
