// Cards tilt a little under the pointer and buttons lean toward it. One delegated listener for the
// whole page, at most one frame of work per move, transforms only, and one layout read per frame:
// the box of the element under the pointer.

/** Cards that tilt; the attribute's value, when a number, is the largest angle in degrees. */
export const TILT_SELECTOR = '[data-tilt]'
/** Buttons that lean toward the pointer. */
export const PULL_SELECTOR = '.btn, [data-pull]'
/** Largest tilt of a card, in degrees, at its edges. */
export const TILT_DEG = 4
/** Largest pull of a button, in pixels, at its edges. */
export const PULL_PX = 5

/** Pointers that hover and aim: a mouse, a pen, a touch pad. Touch screens get no movement. */
export const FINE_POINTER_QUERY = '(hover: hover) and (pointer: fine)'

interface Box {
  left: number
  top: number
  width: number
  height: number
}

/** Where the pointer is on the box, from -1 to 1 on each axis (0 at the centre), clamped. */
function offset(x: number, y: number, box: Box): { u: number; v: number } {
  const clamp = (n: number) => Math.max(-1, Math.min(1, n))
  const u = box.width > 0 ? clamp(((x - box.left) / box.width) * 2 - 1) : 0
  const v = box.height > 0 ? clamp(((y - box.top) / box.height) * 2 - 1) : 0
  return { u, v }
}

// "+ 0" writes the centre as 0, not -0.

/** The card's rotations: the side under the pointer goes back, as if pressed. */
export function tiltOf(x: number, y: number, box: Box, maxDeg = TILT_DEG): { rx: number; ry: number } {
  const { u, v } = offset(x, y, box)
  return { rx: -v * maxDeg + 0, ry: u * maxDeg + 0 }
}

/** The button's shift toward the pointer. */
export function pullOf(x: number, y: number, box: Box, maxPx = PULL_PX): { dx: number; dy: number } {
  const { u, v } = offset(x, y, box)
  return { dx: u * maxPx + 0, dy: v * maxPx + 0 }
}

const round = (n: number) => Math.round(n * 100) / 100

function tiltMax(el: Element): number {
  const n = Number(el.getAttribute('data-tilt'))
  return el.getAttribute('data-tilt') !== '' && Number.isFinite(n) && n > 0 ? n : TILT_DEG
}

function clear(el: HTMLElement | null, prop: 'transform' | 'translate'): void {
  if (el) el.style.removeProperty(prop)
}

/**
 * Follows the pointer over `root` while `enabled()` (no reduced motion, a fine pointer) holds.
 * Returns the function that removes the listeners and puts every moved element back.
 */
export function installPointerMotion(root: Document, enabled: () => boolean): () => void {
  const win = root.defaultView
  if (!win) return () => undefined
  let last: PointerEvent | null = null
  let frame = 0
  let card: HTMLElement | null = null
  let button: HTMLElement | null = null

  function release(): void {
    clear(card, 'transform')
    clear(button, 'translate')
    card = null
    button = null
  }

  function draw(): void {
    frame = 0
    const ev = last
    if (!ev || !enabled()) return release()
    const target = ev.target instanceof Element ? ev.target : null
    const nextCard = (target?.closest(TILT_SELECTOR) as HTMLElement | null) ?? null
    const nextButton = (target?.closest(PULL_SELECTOR) as HTMLElement | null) ?? null
    if (nextCard !== card) clear(card, 'transform')
    if (nextButton !== button) clear(button, 'translate')
    card = nextCard
    button = nextButton
    // A button inside a card leans; the card under it stays still, so one box is read per frame.
    if (button) {
      const { dx, dy } = pullOf(ev.clientX, ev.clientY, button.getBoundingClientRect())
      button.style.translate = `${round(dx)}px ${round(dy)}px`
      clear(card, 'transform')
    } else if (card) {
      const { rx, ry } = tiltOf(ev.clientX, ev.clientY, card.getBoundingClientRect(), tiltMax(card))
      card.style.transform = `perspective(900px) rotateX(${round(rx)}deg) rotateY(${round(ry)}deg)`
    }
  }

  function onMove(ev: PointerEvent): void {
    if (ev.pointerType === 'touch') return
    last = ev
    if (!frame) frame = win!.requestAnimationFrame(draw)
  }

  function onLeave(ev: PointerEvent): void {
    // Out of the window: nothing stays tilted.
    if (ev.relatedTarget === null) {
      last = null
      if (!frame) frame = win!.requestAnimationFrame(draw)
    }
  }

  root.addEventListener('pointermove', onMove, { passive: true })
  root.addEventListener('pointerout', onLeave, { passive: true })
  return () => {
    root.removeEventListener('pointermove', onMove)
    root.removeEventListener('pointerout', onLeave)
    if (frame) win.cancelAnimationFrame(frame)
    frame = 0
    release()
  }
}
