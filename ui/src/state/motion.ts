/** True when the system asks for reduced motion. */
export function reducedMotion(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-reduced-motion: reduce)').matches
    : false
}

export function nextFrame(cb: (now: number) => void): number {
  if (typeof requestAnimationFrame === 'function') return requestAnimationFrame(cb)
  return setTimeout(() => cb(Date.now()), 16) as unknown as number
}

export function cancelFrame(id: number): void {
  if (typeof cancelAnimationFrame === 'function') cancelAnimationFrame(id)
  else clearTimeout(id)
}

let blurred = false
const seenWatchers = new Set<(seen: boolean) => void>()

/** Whether someone can see the page: it is shown and its window has the focus. */
export function pageSeen(): boolean {
  if (typeof document === 'undefined') return true
  return document.visibilityState !== 'hidden' && !blurred
}

function seenChanged(): void {
  const seen = pageSeen()
  document.documentElement.classList.toggle('resting', !seen)
  seenWatchers.forEach((cb) => cb(seen))
}

/**
 * Marks the page "resting" while its window is hidden or out of focus: the decorative animations
 * pause then (their style sheets say so), and the clocks below stop. Installed once, at page start.
 */
export function watchAttention(): () => void {
  if (typeof window === 'undefined') return () => {}
  // Taken as focused until told otherwise: a window may get its focus before the page listens.
  blurred = false
  const onBlur = (): void => {
    blurred = true
    seenChanged()
  }
  const onFocus = (): void => {
    if (!blurred) return
    blurred = false
    seenChanged()
  }
  window.addEventListener('blur', onBlur)
  window.addEventListener('focus', onFocus)
  // Someone using the page has it in focus, whatever the events said.
  window.addEventListener('pointerdown', onFocus, true)
  window.addEventListener('keydown', onFocus, true)
  document.addEventListener('visibilitychange', seenChanged)
  seenChanged()
  return () => {
    window.removeEventListener('blur', onBlur)
    window.removeEventListener('focus', onFocus)
    window.removeEventListener('pointerdown', onFocus, true)
    window.removeEventListener('keydown', onFocus, true)
    document.removeEventListener('visibilitychange', seenChanged)
    document.documentElement.classList.remove('resting')
  }
}

/** Calls `cb` each time the page starts or stops being seen; returns the way to stop. */
export function onSeenChange(cb: (seen: boolean) => void): () => void {
  seenWatchers.add(cb)
  return () => seenWatchers.delete(cb)
}

/**
 * Calls `tick` with the time now, then again as each minute begins, but never while the page is
 * unseen: coming back it ticks at once. Returns the way to stop.
 */
export function everyMinute(tick: (now: Date) => void, now: () => Date = () => new Date()): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null
  const clear = (): void => {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }
  const run = (): void => {
    clear()
    const at = now()
    tick(at)
    if (!pageSeen()) return
    const wait = 60_000 - (at.getSeconds() * 1000 + at.getMilliseconds())
    timer = setTimeout(run, wait + 20)
  }
  const stopWatching = onSeenChange((seen) => (seen ? run() : clear()))
  run()
  return () => {
    clear()
    stopWatching()
  }
}
