// What the frame's layers share for the page's life: the splash's end, the feedback dialog's mode,
// and the layers standing over the page (while one stands, the page behind is inert).
import { defineStore } from 'pinia'
import { computed, nextTick, onBeforeUnmount, ref, watch } from 'vue'

export type FeedbackMode = 'review' | 'suggestion'

export const useFrame = defineStore('frame', () => {
  /** True once the opening splash ended (or was skipped); the first-run flow waits for it. */
  const splashDone = ref(false)
  /** The feedback dialog's mode while it is asked for, else null. */
  const feedback = ref<FeedbackMode | null>(null)
  /** The layers that cover the page now, by name. */
  const layers = ref<string[]>([])
  const covered = computed(() => layers.value.length > 0)
  /** Set when the first-run flow ends in this page life: the sharing prompt lets that home visit pass. */
  const firstRunEnded = ref(false)

  function endSplash(): void {
    splashDone.value = true
  }
  function openFeedback(mode: FeedbackMode): void {
    feedback.value = mode
  }
  function closeFeedback(): void {
    feedback.value = null
  }
  function cover(name: string): void {
    if (!layers.value.includes(name)) layers.value = [...layers.value, name]
  }
  function uncover(name: string): void {
    layers.value = layers.value.filter((n) => n !== name)
  }
  function endFirstRun(): void {
    firstRunEnded.value = true
  }
  return { splashDone, feedback, layers, covered, firstRunEnded, endSplash, openFeedback, closeFeedback, cover, uncover, endFirstRun }
})

const LAYER_SELECTOR = '[role="dialog"], [role="alertdialog"]'
// The last control of the page itself (not of a layer) a layer was opened from: where focus goes
// back when a layer was opened from another that has gone since (the "Plus" sheet's feedback buttons).
let pageOrigin: HTMLElement | null = null

function focusable(el: HTMLElement | null): el is HTMLElement {
  if (!el || !el.isConnected || el.closest('[inert]')) return false
  if ((el as HTMLButtonElement).disabled) return false
  return el.getClientRects().length > 0
}

/**
 * Focus goes back to where it came from (or to the control drawn in its place: a row moved to
 * another group carries the same `data-focus-key`), else to where the page opened the layer, else
 * to the page's heading.
 */
export function giveFocusBack(origin: HTMLElement | null): void {
  const key = origin?.dataset.focusKey
  const redrawn = key ? ([...document.querySelectorAll<HTMLElement>('[data-focus-key]')].find((el) => el.dataset.focusKey === key) ?? null) : null
  for (const el of [origin, redrawn, pageOrigin]) {
    if (focusable(el)) {
      el.focus()
      return
    }
  }
  // A page that already placed the focus (the add form's first field) keeps it.
  const now = document.activeElement
  if (now instanceof HTMLElement && now !== document.body && !now.closest(LAYER_SELECTOR) && focusable(now)) return
  const heading = document.querySelector<HTMLElement>('main h1')
  if (heading) {
    if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1')
    heading.focus()
  }
}

function currentOrigin(): HTMLElement | null {
  const el = document.activeElement
  if (!(el instanceof HTMLElement) || el === document.body) return null
  if (!el.closest(LAYER_SELECTOR)) pageOrigin = el
  return el
}

/**
 * A layer over the page: while `open()` holds, the page behind is inert; when it closes, focus goes
 * back where it came from. Hand `restoreFocus` to the dialog's close-auto-focus (it prevents the
 * dialog's own, which has no trigger to go back to), or call it once the layer is gone.
 */
export function useLayer(name: string, open: () => boolean): { restoreFocus: (ev?: Event) => void } {
  const frame = useFrame()
  let origin: HTMLElement | null = null
  // Runs before the page turns inert: the focused control is still the one that opened the layer.
  watch(
    open,
    (now, before) => {
      if (now && !before) {
        origin = currentOrigin()
        frame.cover(name)
      } else if (!now && before) {
        frame.uncover(name)
      }
    },
    { immediate: true, flush: 'sync' },
  )
  onBeforeUnmount(() => frame.uncover(name))
  function restoreFocus(ev?: Event): void {
    ev?.preventDefault()
    const back = origin
    origin = null
    // Once the page behind is no longer inert.
    void nextTick(() => giveFocusBack(back))
  }
  return { restoreFocus }
}
