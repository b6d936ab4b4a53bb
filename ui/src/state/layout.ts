// Window width, followed live, and what every layer shares.
import { createSharedComposable, useMediaQuery } from '@vueuse/core'
import type { Ref } from 'vue'

/** Wide windows (1,024 px and more) get the side bar and the side sheet. */
export const WIDE_QUERY = '(min-width: 1024px)'

/** One media query for the whole page: a list of two thousand rows asks it once, not per row. */
const sharedWide = createSharedComposable(() => useMediaQuery(WIDE_QUERY))

export function useWide(): Ref<boolean> {
  return sharedWide()
}

/** Where the budget's detail panel sits beside the charts. */
export function useVeryWide(): Ref<boolean> {
  return useMediaQuery('(min-width: 1320px)')
}

/** True when the system asks for reduced motion, followed live. */
export function useReducedMotion(): Ref<boolean> {
  return useMediaQuery('(prefers-reduced-motion: reduce)')
}

/** For a layer's "interact outside": toasts sit above every layer, and using one must not close it. */
export function ignoreToasts(ev: Event): void {
  const target = ev.target
  if (target instanceof Element && target.closest('.toasts')) ev.preventDefault()
}
