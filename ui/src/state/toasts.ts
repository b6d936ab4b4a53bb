import { defineStore } from 'pinia'
import { ref } from 'vue'

export type Tone = 'gold' | 'jade' | 'ruby'

export interface ToastAction {
  label: string
  run: () => void | Promise<void>
}

export interface Toast {
  id: number
  tone: Tone
  title: string
  body?: string
  action?: ToastAction
}

export type ToastInput = Omit<Toast, 'id' | 'tone'> & { tone?: Tone }

export const TOAST_DURATION = 5200

export const useToasts = defineStore('toasts', () => {
  const toasts = ref<Toast[]>([])
  let seq = 0

  function dismiss(id: number): void {
    toasts.value = toasts.value.filter((x) => x.id !== id)
  }

  function push(toast: ToastInput, duration = TOAST_DURATION): number {
    const id = ++seq
    toasts.value = [...toasts.value, { ...toast, id, tone: toast.tone ?? 'gold' }]
    setTimeout(() => dismiss(id), duration)
    return id
  }

  return { toasts, push, dismiss }
})

/** A box on screen, in CSS pixels from the window's top left. */
export interface Box {
  left: number
  top: number
  width: number
  height: number
}

export const TOAST_WIDTH = 420
/** Narrower than this beside a layer, the stack goes above or below it instead. */
export const TOAST_MIN_WIDTH = 300

function overlaps(a: Box, b: Box): boolean {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height
}

/**
 * Where the stack stands: bottom right on wide windows, across the top on narrow ones, unless an
 * open layer is there; then beside it, else above or below it, wherever it covers none of them.
 */
export function toastPlace(view: { width: number; height: number }, layers: readonly Box[], stackHeight: number, wide: boolean): Box {
  const m = wide ? 24 : 12
  const h = stackHeight
  const fits = (b: Box) => b.left >= 0 && b.top >= 0 && !layers.some((l) => overlaps(b, l))
  const usual: Box = wide
    ? { left: view.width - TOAST_WIDTH - m, top: view.height - m - h, width: TOAST_WIDTH, height: h }
    : { left: m, top: m, width: view.width - 2 * m, height: h }
  if (fits(usual)) return usual
  const across = Math.min(view.width - 2 * m, wide ? TOAST_WIDTH : view.width)
  const candidates: Box[] = []
  for (const l of layers) {
    const leftRoom = l.left - 2 * m
    if (leftRoom >= TOAST_MIN_WIDTH) {
      const width = Math.min(TOAST_WIDTH, leftRoom)
      candidates.push({ left: l.left - m - width, top: view.height - m - h, width, height: h })
    }
    const rightRoom = view.width - (l.left + l.width) - 2 * m
    if (rightRoom >= TOAST_MIN_WIDTH) {
      const width = Math.min(TOAST_WIDTH, rightRoom)
      candidates.push({ left: view.width - m - width, top: view.height - m - h, width, height: h })
    }
    candidates.push({ left: wide ? view.width - m - across : m, top: m, width: across, height: h })
    candidates.push({ left: wide ? view.width - m - across : m, top: l.top + l.height + m, width: across, height: h })
  }
  for (const c of candidates) if (fits(c) && c.top + h <= view.height) return c
  return usual
}
