// The opening splash: plain elements the page's first script draws before the app's code (Vue,
// the pages) is loaded, so its first frame comes as soon as the page does. That frame holds no
// text and the page uses no face of its own until it is out: while a face is on its way WebKit
// holds a page's first paint back. The app builds the page under it once that frame is out.
import { logoMarkup } from '../components/frame/logoMarkup'
import { cancelFrame, nextFrame } from '../state/motion'

const NAME = 'Remdex'
const CLOSING_MS = 2300
const DONE_MS = 3000
// A first frame that never comes (a page out of sight) does not hold the page back.
const DRAWN_FALLBACK_MS = 300

type Phase = 'none' | 'showing' | 'drawn' | 'done'

let phase: Phase = 'none'
let root: HTMLElement | null = null
let logo: HTMLElement | null = null
let tagline: HTMLElement | null = null
let taglineText = ''
let drawnWaiters: Array<() => void> = []
let doneWaiters: Array<() => void> = []
let timers: number[] = []

/** Where the page keeps the day the splash last played. */
export const SPLASH_DAY_KEY = 'remdex-splash-day'

/** The local day, YYYY-MM-DD. */
function localDay(now: Date): string {
  const two = (n: number): string => String(n).padStart(2, '0')
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`
}

function storedDay(storage: Pick<Storage, 'getItem'> | null): string | null {
  try {
    return storage?.getItem(SPLASH_DAY_KEY) ?? null
  } catch {
    return null
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

/**
 * The splash plays at the first start of a day only: not again that day (a reload into another
 * language, a second start), never under reduced motion nor when the address holds "nosplash".
 */
export function splashWanted(
  address: string,
  reduced: boolean,
  storage: Pick<Storage, 'getItem'> | null = safeStorage(),
  now: Date = new Date(),
): boolean {
  return !reduced && !address.includes('nosplash') && storedDay(storage) !== localDay(now)
}

function rememberToday(): void {
  try {
    safeStorage()?.setItem(SPLASH_DAY_KEY, localDay(new Date()))
  } catch {
    // Without storage the splash plays at each start, as it always did.
  }
}

function element(tag: string, className: string): HTMLElement {
  const made = document.createElement(tag)
  made.className = className
  return made
}

/** Seconds since the logo's animation began: the splash's own clock, which the text's delays count on. */
function sinceStart(): number {
  const began = logo?.getAnimations?.()[0]?.startTime
  const now = document.timeline?.currentTime
  return typeof began === 'number' && typeof now === 'number' ? Math.max(0, now - began) / 1000 : 0
}

function writeText(): void {
  if (!root) return
  const late = sinceStart()
  const delay = (seconds: number): string => `${(seconds - late).toFixed(3)}s`
  const name = root.querySelector('.splash__name')
  for (const [i, c] of [...NAME].entries()) {
    const letter = element('span', 'splash__letter')
    letter.textContent = c
    letter.style.animationDelay = delay(0.55 + i * 0.08)
    name?.append(letter)
  }
  tagline = element('span', 'splash__tagline-text')
  tagline.textContent = taglineText
  tagline.style.animationDelay = delay(1.2)
  root.querySelector('.splash__tagline')?.append(tagline)
}

function markDrawn(): void {
  if (phase !== 'showing') return
  phase = 'drawn'
  writeText()
  document.documentElement.classList.remove('unfaced')
  const waiting = drawnWaiters
  drawnWaiters = []
  waiting.forEach((cb) => cb())
}

// A click or a key ends the splash at once; that key does nothing else.
function endByKey(ev: KeyboardEvent): void {
  ev.preventDefault()
  ev.stopPropagation()
  finish()
}

function finish(): void {
  if (phase === 'done' || phase === 'none') return
  window.removeEventListener('keydown', endByKey, true)
  markDrawn()
  phase = 'done'
  root?.remove()
  root = logo = tagline = null
  timers.forEach((id) => window.clearTimeout(id))
  timers = []
  const waiting = doneWaiters
  doneWaiters = []
  waiting.forEach((cb) => cb())
}

/** Draws the splash over the page (once); it ends by itself 3 s later, or at a click or a key. */
export function showSplash(): void {
  if (phase !== 'none') return
  phase = 'showing'
  root = element('div', 'splash')
  root.setAttribute('aria-hidden', 'true')
  const center = element('div', 'splash__center')
  logo = element('div', 'splash__logo')
  logo.innerHTML =
    '<svg class="logo" width="112" height="112" viewBox="0 0 48 48" aria-hidden="true" focusable="false">' +
    logoMarkup('splash-logo-sheen') +
    '</svg>'
  center.append(logo, element('p', 'splash__name'), element('p', 'splash__tagline'))
  root.append(element('div', 'splash__flash'), center)
  document.body.append(root)
  document.documentElement.classList.add('unfaced')
  rememberToday()
  root.addEventListener('pointerdown', finish)
  window.addEventListener('keydown', endByKey, true)

  // Two frames: the first one's callbacks run before it is drawn.
  let frame = 0
  const drawn = (): void => {
    cancelFrame(frame)
    window.clearTimeout(fallback)
    markDrawn()
  }
  frame = nextFrame(() => (frame = nextFrame(drawn)))
  const fallback = window.setTimeout(drawn, DRAWN_FALLBACK_MS)
  timers.push(fallback)
  timers.push(window.setTimeout(() => root?.classList.add('splash--closing'), CLOSING_MS))
  timers.push(window.setTimeout(finish, DONE_MS))
}

/** The tagline in the page's language (the app knows it; it shows 1.2 s in). */
export function setSplashTagline(text: string): void {
  taglineText = text
  if (tagline) tagline.textContent = text
}

/** Runs `cb` once the page may be built: at once when there is no splash or its first frame is out. */
export function whenSplashDrawn(cb: () => void): void {
  if (phase === 'showing') drawnWaiters.push(cb)
  else cb()
}

/** Runs `cb` once the splash is over: at once when there is none or it ended. */
export function whenSplashOver(cb: () => void): void {
  if (phase === 'showing' || phase === 'drawn') doneWaiters.push(cb)
  else cb()
}

/** Whether the splash is on the screen. */
export function splashShowing(): boolean {
  return phase === 'showing' || phase === 'drawn'
}
