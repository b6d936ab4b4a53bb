// What the frame runs once mounted: first load, language agreement with the stored setting,
// update state, native events and reloads when the window comes back.
import { isNative, listenNative } from './bridge'
import { isLang, lang, setLang } from './i18n'
import { useRemdex } from './remdex'
import { useSheet } from './sheet'
import { useUpdate } from './update'

function quiet(p: Promise<unknown>): void {
  p.catch((e: unknown) => console.warn('remdex:', e))
}

/** Opens what a notification's "Ouvrir" names: that item's sheet, or the list when it names none. */
async function openFromNotice(payload: unknown, openList: () => void): Promise<void> {
  const id = payload && typeof payload === 'object' ? (payload as { id?: unknown }).id : null
  if (typeof id !== 'number') {
    openList()
    return
  }
  // The notice may name an item the page has not loaded yet.
  await useRemdex().load()
  useSheet().open(id)
}

let firstLoad: Promise<void> | null = null

/** Asks for the first snapshot before the frame is mounted; `startApp` takes it up. Needs the store's Pinia. */
export function beginFirstLoad(): void {
  firstLoad = useRemdex().load()
  // Reported where it is awaited.
  firstLoad.catch(() => undefined)
}

/** Starts the page; resolves once the first snapshot is in (or failed). Returns the function that stops listening. */
export async function startApp(openList: () => void = () => {}): Promise<() => void> {
  const remdex = useRemdex()
  const stops: Array<() => void> = []
  const pending = firstLoad
  firstLoad = null
  try {
    await (pending ?? remdex.load())
  } catch (e) {
    console.warn('remdex: first load failed', e)
  }

  if (remdex.loaded) {
    const stored = remdex.settings.lang
    if (isLang(stored)) {
      if (stored !== lang.value) {
        await setLang(stored)
        return () => {}
      }
    } else {
      // Missing, or a value no language matches: record the language this page speaks.
      quiet(remdex.setSetting('lang', lang.value))
    }
  }

  quiet(useUpdate().init())
  if (isNative()) {
    stops.push(listenNative('alerts-updated', () => quiet(remdex.load())))
    stops.push(listenNative('data-changed', () => quiet(remdex.load())))
    stops.push(listenNative('open-deadline', (p) => quiet(openFromNotice(p, openList))))
  }

  const onFocus = () => quiet(remdex.load())
  const onVisible = () => {
    if (document.visibilityState === 'visible') quiet(remdex.load())
  }
  window.addEventListener('focus', onFocus)
  document.addEventListener('visibilitychange', onVisible)
  stops.push(() => window.removeEventListener('focus', onFocus))
  stops.push(() => document.removeEventListener('visibilitychange', onVisible))
  return () => stops.forEach((s) => s())
}
