// The faces the first screen uses. The page's content waits for them (at most 2.5 s), so no
// heading shows in a fallback serif; the splash, drawn without text at first, does not.
import { readonly, ref } from 'vue'

const FIRST_FACES = [
  '600 1em "Cormorant Garamond"',
  '500 1em "Cormorant Garamond"',
  '400 1em Inter',
  '500 1em Inter',
  '600 1em Inter',
]

const inState = ref(false)

/** Whether the first faces are in (or the wait for them is over). */
export const facesIn = readonly(inState)

/** Asks for the first faces; call once, at the page's start. */
export async function loadFirstFaces(limitMs = 2500): Promise<void> {
  try {
    if (typeof document === 'undefined' || !document.fonts?.load) return
    const loading = Promise.all(FIRST_FACES.map((f) => document.fonts.load(f))).catch(() => undefined)
    await Promise.race([loading, new Promise((r) => setTimeout(r, limitMs))])
  } finally {
    inState.value = true
  }
}
