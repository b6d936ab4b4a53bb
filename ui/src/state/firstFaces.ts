// The faces the first screen uses. The page's content waits for them (at most 2.5 s), so no
// heading shows in a fallback serif; the splash's first frame, drawn without text, does not.
// No Vue here: the page's first script asks for them before the app's code is loaded.

const FIRST_FACES = [
  '600 1em "Cormorant Garamond"',
  '500 1em "Cormorant Garamond"',
  '400 1em Inter',
  '500 1em Inter',
  '600 1em Inter',
]

let asked: Promise<void> | null = null
let arrived = false

/** Whether the first faces are in (or the wait for them is over). */
export function facesAreIn(): boolean {
  return arrived
}

/** Asks for the first faces (once; later calls share the first); resolves once they are in or the wait is over. */
export function loadFirstFaces(limitMs = 2500): Promise<void> {
  asked ??= (async () => {
    try {
      if (typeof document === 'undefined' || !document.fonts?.load) return
      const loading = Promise.all(FIRST_FACES.map((f) => document.fonts.load(f))).catch(() => undefined)
      await Promise.race([loading, new Promise((r) => setTimeout(r, limitMs))])
    } finally {
      arrived = true
    }
  })()
  return asked
}
