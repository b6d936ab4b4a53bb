import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { onDragAreaPointerDown } from '../../src/state/drag'
import { daysWord, ensuite, statusSentence } from '../../src/state/home'
import { applyLang } from '../../src/state/i18n'
import { isCurrent } from '../../src/state/nav'
import { pullOf, tiltOf } from '../../src/state/pointerMotion'
import { noteLines, progressText } from '../../src/state/updateBanner'
import { splashWanted } from '../../src/start/splash'
import { deadline } from './helpers'

beforeEach(() => applyLang('fr'))

describe('home status sentence', () => {
  it.each([
    [{ active: 0, overdue: 0, within30: 0 }, 'Ajoutez votre première date : Remdex s’occupe du reste.'],
    [{ active: 3, overdue: 1, within30: 2 }, 'Une échéance est dépassée : jetons-y un œil ensemble.'],
    [{ active: 3, overdue: 2, within30: 1 }, '2 échéances sont dépassées : jetons-y un œil ensemble.'],
    [{ active: 3, overdue: 0, within30: 1 }, 'Une échéance arrive dans les 30 prochains jours.'],
    [{ active: 3, overdue: 0, within30: 3 }, '3 échéances arrivent dans les 30 prochains jours.'],
    [{ active: 1, overdue: 0, within30: 0 }, 'Tout est en ordre. Profitez, Remdex veille.'],
  ])('%j says %s', (counts, text) => expect(statusSentence(counts)).toBe(text))

  it.each([
    [-3, 'de retard'],
    [0, 'jour'],
    [1, 'jour'],
    [2, 'jours'],
    [40, 'jours'],
  ])('%i days reads "%s"', (days, word) => expect(daysWord(days)).toBe(word))
})

describe('"Ensuite"', () => {
  it('keeps an agenda entry placed before next and never repeats next; six at most', () => {
    const agenda = deadline({ id: 1, category: 'agenda', dueDate: '2026-03-09', endDate: '2026-03-12' })
    const items = [agenda, ...Array.from({ length: 8 }, (_, i) => deadline({ id: i + 2, dueDate: `2026-04-0${i + 1}` }))]
    const next = items[1] ?? null
    expect(ensuite(items, next).map((d) => d.id)).toEqual([1, 3, 4, 5, 6, 7])
    expect(ensuite([], null)).toEqual([])
  })
})

describe('update banner texts', () => {
  it('turns notes into headings and bullets', () => {
    expect(noteLines('## Nouveau\n\n-  Rapide\n* Sûr\n  Simple  \r\n')).toEqual([
      { heading: true, text: 'Nouveau' },
      { heading: false, text: '• Rapide' },
      { heading: false, text: '• Sûr' },
      { heading: false, text: '• Simple' },
    ])
    expect(noteLines('')).toEqual([])
  })

  it.each([
    [0, 0, 'Téléchargement… 0 %'],
    [524_288, 0, 'Téléchargement… 0 %'],
    [1_572_864, 3_145_728, 'Téléchargement… 50 % · 1,5 / 3 Mo'],
    [3_145_728, 3_145_728, 'Téléchargement… 100 % · 3 / 3 Mo'],
  ])('%d of %d bytes: %s', (got, total, text) => expect(progressText(got, total)).toBe(text))
})

describe('navigation and splash', () => {
  it.each([
    ['/', '/', true],
    ['/', '/echeances', false],
    ['/echeances', '/echeances', true],
    ['/agenda', '/agenda/2026-03', true],
    ['/budget', '/', false],
  ])('entry %s is current on %s: %s', (entry, path, yes) => expect(isCurrent(entry, path)).toBe(yes))

  const morning = new Date(2026, 2, 10, 8, 30)
  const storing = (day: string | null) => ({ getItem: () => day })
  it.each([
    ['http://x/', false, null, true],
    ['http://x/', false, '2026-03-09', true],
    ['http://x/', false, '2026-03-10', false],
    ['http://x/?nosplash', false, null, false],
    ['http://x/', true, null, false],
  ])('%s with reduced motion %s, last played %s, shows the splash: %s', (address, reduced, day, shown) =>
    expect(splashWanted(address, reduced, storing(day), morning)).toBe(shown),
  )

  it('plays at every start when the page has no storage', () =>
    expect(splashWanted('http://x/', false, null, morning)).toBe(true))
})

describe('the opening splash', () => {
  // The splash keeps its state for the page's life: each case loads it afresh.
  async function freshSplash() {
    vi.resetModules()
    return import('../../src/start/splash')
  }
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => {
    vi.useRealTimers()
    document.body.innerHTML = ''
    document.documentElement.classList.remove('unfaced')
  })

  it('without a splash the page is built and the splash over at once', async () => {
    const splash = await freshSplash()
    const calls: string[] = []
    splash.whenSplashDrawn(() => calls.push('drawn'))
    splash.whenSplashOver(() => calls.push('over'))
    expect(calls).toEqual(['drawn', 'over'])
    expect(splash.splashShowing()).toBe(false)
  })

  it('draws its first frame without text or faces, writes its text after it, and ends after 3 s', async () => {
    const splash = await freshSplash()
    const calls: string[] = []
    splash.showSplash()
    splash.showSplash()
    expect(document.querySelectorAll('.splash')).toHaveLength(1)
    expect(document.querySelector('.splash')?.textContent).toBe('')
    expect(document.documentElement.classList.contains('unfaced')).toBe(true)
    splash.whenSplashDrawn(() => calls.push('drawn'))
    splash.whenSplashOver(() => calls.push('over'))
    splash.setSplashTagline('Never forgotten again')
    expect(calls).toEqual([])

    vi.advanceTimersByTime(40)
    expect(calls).toEqual(['drawn'])
    expect(document.querySelector('.splash__name')?.textContent).toBe('Remdex')
    expect(document.querySelector('.splash__tagline')?.textContent).toBe('Never forgotten again')
    expect(document.documentElement.classList.contains('unfaced')).toBe(false)
    expect(splash.splashShowing()).toBe(true)

    vi.advanceTimersByTime(2300)
    expect(document.querySelector('.splash')?.classList.contains('splash--closing')).toBe(true)
    vi.advanceTimersByTime(700)
    expect(calls).toEqual(['drawn', 'over'])
    expect(document.querySelector('.splash')).toBeNull()
    expect(splash.splashShowing()).toBe(false)
    // Asked after its end, both answer at once.
    splash.whenSplashDrawn(() => calls.push('late drawn'))
    splash.whenSplashOver(() => calls.push('late over'))
    expect(calls).toEqual(['drawn', 'over', 'late drawn', 'late over'])
    // Played today: not again before tomorrow.
    expect(splash.splashWanted('http://x/', false)).toBe(false)
  })

  it.each([
    ['a click', () => document.querySelector('.splash')?.dispatchEvent(new Event('pointerdown'))],
    ['a key', () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))],
  ])('ends at once at %s, and that key goes no further', async (_, act) => {
    const splash = await freshSplash()
    const over: string[] = []
    splash.showSplash()
    splash.whenSplashOver(() => over.push('over'))
    vi.advanceTimersByTime(500)
    const reached: string[] = []
    const below = (ev: Event) => reached.push(ev.type)
    document.body.addEventListener('keydown', below)
    act()
    document.body.removeEventListener('keydown', below)
    expect([over, document.querySelector('.splash'), splash.splashShowing(), reached]).toEqual([['over'], null, false, []])
    // Keys after it reach the page again.
    const later = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true })
    document.body.dispatchEvent(later)
    expect(later.defaultPrevented).toBe(false)
  })
})

describe('the first faces', () => {
  afterEach(() => {
    vi.useRealTimers()
    Reflect.deleteProperty(document, 'fonts')
  })

  it('asks again for a face the page did not know yet, and waits for it', async () => {
    vi.useFakeTimers()
    // As WebKit does before the style sheet is read: the first loads answer at once, with no face.
    let sheetRead = false
    const asked: string[] = []
    const load = vi.fn(async (font: string) => {
      asked.push(font)
      return sheetRead ? [{ family: font }] : []
    })
    Object.defineProperty(document, 'fonts', { value: { load }, configurable: true })
    vi.resetModules()
    const faces = await import('../../src/state/firstFaces')
    const done = faces.loadFirstFaces()
    await vi.advanceTimersByTimeAsync(20)
    expect(faces.facesAreIn()).toBe(false)
    sheetRead = true
    await vi.advanceTimersByTimeAsync(20)
    await done
    expect(faces.facesAreIn()).toBe(true)
    expect(asked.filter((f) => f === '400 1em Inter').length).toBeGreaterThanOrEqual(2)
    // Asked once per page: a second call shares the first.
    expect(faces.loadFirstFaces()).toBe(done)
  })

  it('gives up waiting after its limit', async () => {
    vi.useFakeTimers()
    Object.defineProperty(document, 'fonts', { value: { load: async () => [] }, configurable: true })
    vi.resetModules()
    const faces = await import('../../src/state/firstFaces')
    const done = faces.loadFirstFaces(100)
    await vi.advanceTimersByTimeAsync(150)
    await done
    expect(faces.facesAreIn()).toBe(true)
  })
})

describe('window-drag areas', () => {
  const drag = vi.fn()
  beforeEach(() => {
    drag.mockReset()
    ;(window as unknown as { __REMDEX__: unknown }).__REMDEX__ = { startWindowDrag: drag }
  })
  afterEach(() => {
    delete window.__REMDEX__
  })

  function press(target: Element, area: Element, init: { button?: number; isPrimary?: boolean } = {}): void {
    onDragAreaPointerDown({ button: init.button ?? 0, isPrimary: init.isPrimary ?? true, target, currentTarget: area } as unknown as PointerEvent)
  }

  it('drags on the area itself and its plain content, never from its links or buttons or other buttons of the mouse', () => {
    document.body.innerHTML = '<div id="area"><span id="text">x</span><a id="link" href="/"><span id="inner">R</span></a><button id="btn">b</button></div>'
    const area = document.getElementById('area') as Element
    const el = (id: string) => document.getElementById(id) as Element
    press(area, area)
    press(el('text'), area)
    expect(drag).toHaveBeenCalledTimes(2)
    press(el('inner'), area)
    press(el('btn'), area)
    press(area, area, { button: 2 })
    press(area, area, { isPrimary: false })
    expect(drag).toHaveBeenCalledTimes(2)
  })

  it('does nothing without the desktop window', () => {
    delete window.__REMDEX__
    document.body.innerHTML = '<div id="area"></div>'
    const area = document.getElementById('area') as Element
    expect(() => press(area, area)).not.toThrow()
  })
})

describe('pointer movements', () => {
  const box = { left: 100, top: 50, width: 200, height: 100 }
  it.each([
    ['the centre', 200, 100, { rx: 0, ry: 0 }, { dx: 0, dy: 0 }],
    ['the top left corner', 100, 50, { rx: 4, ry: -4 }, { dx: -5, dy: -5 }],
    ['the middle of the right edge', 300, 100, { rx: 0, ry: 4 }, { dx: 5, dy: 0 }],
    ['a point past the bottom edge', 200, 400, { rx: -4, ry: 0 }, { dx: 0, dy: 5 }],
  ])('at %s a card tilts and a button leans within their bounds', (_where, x, y, tilt, pull) => {
    expect(tiltOf(x, y, box)).toEqual(tilt)
    expect(pullOf(x, y, box)).toEqual(pull)
  })
  it('follows the largest angle asked for, and stays still on an empty box', () => {
    expect(tiltOf(300, 50, box, 1.5)).toEqual({ rx: 1.5, ry: 1.5 })
    expect(tiltOf(10, 10, { left: 0, top: 0, width: 0, height: 0 })).toEqual({ rx: 0, ry: 0 })
  })
})
