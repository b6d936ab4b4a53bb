// The faces the first screen uses. The page's content waits for them (at most 2.5 s), so no
// heading shows in a fallback serif; the splash's first frame, drawn without text, does not.
// No Vue here: the page's first script asks for them before the app's code is loaded.

const FIRST_FACES = [
  '600 1em "Cormorant Garamond"',
  '500 1em "Cormorant Garamond"',
  // The gold italic of the home page's titles.
  'italic 500 1em "Cormorant Garamond"',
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

/** Loads each face; asked before the page's style sheet is read, a face is not known yet and is
 * asked for again a frame later (WebKit answers such a load at once, with no face). */
async function loadAll(fonts: FontFaceSet, until: number): Promise<void> {
  let wanted = FIRST_FACES
  while (wanted.length > 0 && Date.now() < until) {
    const found = await Promise.all(wanted.map((f) => fonts.load(f).catch(() => [null])))
    wanted = wanted.filter((_, i) => found[i]?.length === 0)
    if (wanted.length > 0) await new Promise((r) => setTimeout(r, 16))
  }
}

/** Asks for the first faces (once; later calls share the first); resolves once they are in or the wait is over. */
export function loadFirstFaces(limitMs = 2500): Promise<void> {
  asked ??= (async () => {
    try {
      if (typeof document === 'undefined' || !document.fonts?.load) return
      const limit = new Promise((r) => setTimeout(r, limitMs))
      await Promise.race([loadAll(document.fonts, Date.now() + limitMs), limit])
    } finally {
      arrived = true
    }
  })()
  return asked
}
