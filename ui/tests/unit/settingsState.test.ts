import { beforeEach, describe, expect, it } from 'vitest'
import { applyLang } from '../../src/state/i18n'
import { canSend, feedbackBody, reviewPromptDue } from '../../src/state/feedback'
import { feedToken, notifyHour, phonePageAddress, platformLabel, resetLines, restoredBody, shortFolder, syncToast } from '../../src/state/settingsPage'
import { isShareDue, nextSharePrompt, pauseAfterVisit, shareWanted, type SharePause } from '../../src/state/sharing'
import { queueAddress, toggleKind } from '../../src/state/welcome'

beforeEach(() => applyLang('fr'))

describe('settings page texts', () => {
  it.each([
    ['/home/ana/Dropbox/Remdex', '…/ana/Dropbox/Remdex'],
    ['/srv/Remdex', '/srv/Remdex'],
    ['/Users/ana/Library/Mobile Documents/com~apple~CloudDocs/Remdex', 'iCloud Drive/Remdex'],
    ['/Users/ana/Library/Mobile Documents/com~apple~CloudDocs/Famille/Papiers/Remdex', '…/Famille/Papiers/Remdex'],
    ['C:\\Users\\ana\\OneDrive\\Remdex', '…/ana/OneDrive/Remdex'],
  ])('shortFolder(%s)', (path, short) => expect(shortFolder(path)).toBe(short))

  it.each([
    [{ added: 1, updated: 2, deleted: 0 }, '3 changements reçus', 'Les échéances du foyer ont été mises à jour.'],
    [{ added: 0, updated: 0, deleted: 1 }, '1 changement reçu', 'Les échéances du foyer ont été mises à jour.'],
    [{ added: 0, updated: 0, deleted: 0 }, 'Tout est à jour', 'Aucun changement des autres ordinateurs.'],
  ])('syncToast(%j)', (counts, title, body) => expect(syncToast(counts)).toEqual({ title, body }))

  it('counts restored items and reset lines in the singular and plural', () => {
    expect(restoredBody(1)).toBe('1 échéance récupérée.')
    expect(restoredBody(4)).toBe('4 échéances récupérées.')
    expect(resetLines(1, 1)).toEqual(['votre échéance en cours et sa photo', 'votre historique (1 élément)', '• vos préférences (prénom, heure des rappels…)'])
    expect(resetLines(3, 0).slice(0, 2)).toEqual(['vos 3 échéances en cours et leurs photos', 'votre historique (0 élément)'])
  })

  it('reads the feed token and builds the phone page address', () => {
    const token = '0123456789abcdef0123456789abcdef'
    expect(feedToken(`https://x.example/api/apps/remdex/calendar/${token}.ics`)).toBe(token)
    expect(feedToken('https://x.example/api/apps/remdex/calendar/0123ABCD.ics')).toBeNull()
    expect(feedToken(null)).toBeNull()
    expect(phonePageAddress('http://127.0.0.1:8080/', token, 'nl')).toBe(`http://127.0.0.1:8080/agenda/${token}?lang=nl`)
  })

  it('names Linux on the version line and reads the reminder hour', () => {
    expect(platformLabel('installer')).toBe('Linux')
    expect(platformLabel('portable')).toBe('Linux (portable)')
    expect([notifyHour(undefined), notifyHour('14'), notifyHour(''), notifyHour('x')]).toEqual([9, 14, 9, 9])
  })
})

describe('first run and sharing prompt', () => {
  it('toggles kinds at the end of the list and builds the queue address', () => {
    expect(toggleKind(['ct', 'eid', 'impots'], 'eid')).toEqual(['ct', 'impots'])
    expect(toggleKind(['ct', 'impots'], 'eid')).toEqual(['ct', 'impots', 'eid'])
    expect(queueAddress(['ct', 'impots', 'eid'])).toEqual({ path: '/ajouter', query: { queue: 'ct,impots,eid' } })
    expect(queueAddress([])).toBeNull()
  })

  const base = { onboarded: '1' }
  it.each([
    ['due with nothing set', base, 1, '/', true],
    ['not without an active item', base, 0, '/', false],
    ['not on the add form', base, 1, '/ajouter', false],
    ['over the home page only', base, 1, '/agenda', false],
    ['not before the first run ends', {}, 1, '/', false],
    ['not with a feed', { ...base, cal_token: 'x' }, 1, '/', false],
    ['not with a household', { ...base, household_dir: '/x' }, 1, '/', false],
    ['not before the next date', { ...base, share_prompt_next: '2026-03-11' }, 1, '/', false],
    ['due on the next date', { ...base, share_prompt_next: '2026-03-10' }, 1, '/', true],
  ])('%s', (_name, settings, active, path, wanted) => {
    expect(shareWanted(settings as Record<string, string>, '2026-03-10', active, path)).toBe(wanted)
  })

  // The home visit right after the first run is left alone; the one after it may ask.
  it.each<[string, SharePause, string, SharePause]>([
    ['waits on the add form the first run led to', 'after-first-run', '/ajouter', 'after-first-run'],
    ['holds during the first home visit', 'after-first-run', '/', 'on-home'],
    ['holds while that visit lasts', 'on-home', '/', 'on-home'],
    ['ends once that visit is left', 'on-home', '/agenda', 'none'],
    ['stays ended on the next home visit', 'none', '/', 'none'],
  ])('pause: %s', (_name, pause, path, next) => {
    expect(pauseAfterVisit(pause, path)).toBe(next)
  })

  it('puts the next prompt a month later, clamped to the month', () => {
    expect(nextSharePrompt('2026-01-31')).toBe('2026-02-28')
    expect(isShareDue({ share_prompt_next: '' }, '2026-01-01')).toBe(true)
  })
})

describe('feedback', () => {
  const now = 1_800_000_000
  const ok = { dialogOpen: false, alreadyRan: false, reviewPrompt: undefined, firstUse: String(now - 432_000), nowSeconds: now, activeCount: 3 }
  it.each([
    ['due after 5 days with 3 items', {}, true],
    ['not with the dialog open', { dialogOpen: true }, false],
    ['not twice in a page life', { alreadyRan: true }, false],
    ['not once done', { reviewPrompt: 'done' }, false],
    ['not when never', { reviewPrompt: 'never' }, false],
    ['not while later is ahead', { reviewPrompt: `later:${now + 1}` }, false],
    ['due once later has passed', { reviewPrompt: `later:${now}` }, true],
    ['not before 5 days', { firstUse: String(now - 431_999) }, false],
    ['not without a first use', { firstUse: undefined }, false],
    ['not with 2 items', { activeCount: 2 }, false],
  ])('review prompt %s', (_name, change, due) => expect(reviewPromptDue({ ...ok, ...change })).toBe(due))

  it('builds the form body with publish only for a rating of 4 or 5', () => {
    const inst = { platform: 'linux', version: '1.3.0', deviceId: 'abc' }
    const f = { kind: 'review' as const, rating: 3, comment: '  Bien  ', publish: true, name: ' Ana ', email: ' a@b.be ' }
    expect(feedbackBody(f, inst).toString()).toBe(
      'app=remdex&kind=review&rating=3&comment=Bien&publish=false&name=Ana&email=a%40b.be&locale=fr&platform=linux&version=1.3.0&deviceId=abc',
    )
    expect(feedbackBody({ ...f, rating: 4 }, inst).get('publish')).toBe('true')
    expect(feedbackBody({ ...f, rating: 5, publish: false }, inst).get('publish')).toBe('false')
    const idea = feedbackBody({ ...f, kind: 'suggestion', rating: 0 }, { ...inst, platform: '' })
    expect([idea.get('rating'), idea.get('publish'), idea.get('platform')]).toEqual(['5', 'false', 'web'])
  })

  it.each([
    ['review', 0, '', false, false],
    ['review', 1, '', false, true],
    ['review', 5, '', true, false],
    ['suggestion', 0, ' ab ', false, false],
    ['suggestion', 0, 'abc', false, true],
  ] as const)('canSend(%s, %d, %j, sending %s) is %s', (kind, rating, comment, sending, ok) => {
    expect(canSend(kind, rating, comment, sending)).toBe(ok)
  })
})
