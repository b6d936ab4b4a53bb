// Window width, followed live, and what every layer shares.
import { useMediaQuery } from '@vueuse/core'
import type { Ref } from 'vue'

/** Wide windows (1,024 px and more) get the side bar and the side sheet. */
export const WIDE_QUERY = '(min-width: 1024px)'

export function useWide(): Ref<boolean> {
  return useMediaQuery(WIDE_QUERY)
}

/** For a layer's "interact outside": toasts sit above every layer, and using one must not close it. */
export function ignoreToasts(ev: Event): void {
  const target = ev.target
  if (target instanceof Element && target.closest('.toasts')) ev.preventDefault()
}
