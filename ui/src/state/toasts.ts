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
