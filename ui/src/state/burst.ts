import { defineStore } from 'pinia'
import { ref } from 'vue'

/** Celebration trigger: the frame draws a burst at (x, y), fractions of the window, each time n moves. */
export const useBurst = defineStore('burst', () => {
  const n = ref(0)
  const x = ref(0.5)
  const y = ref(0.5)

  function celebrate(ev?: { clientX: number; clientY: number } | null): void {
    n.value += 1
    const w = typeof window === 'undefined' ? 0 : window.innerWidth
    const h = typeof window === 'undefined' ? 0 : window.innerHeight
    if (ev && w > 0 && h > 0) {
      x.value = ev.clientX / w
      y.value = ev.clientY / h
    } else {
      x.value = 0.5
      y.value = 0.45
    }
  }

  return { n, x, y, celebrate }
})

/** Shortcut for pages: celebrate at the pointer. */
export function celebrate(ev?: { clientX: number; clientY: number } | null): void {
  useBurst().celebrate(ev)
}
