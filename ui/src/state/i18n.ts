// Interface language: the French text is the key of the English and Dutch tables.
import { readonly, ref } from 'vue'

export type Lang = 'fr' | 'nl' | 'en'

export const LANGS: ReadonlyArray<{ id: Lang; label: string }> = [
  { id: 'fr', label: 'Français' },
  { id: 'nl', label: 'Nederlands' },
  { id: 'en', label: 'English' },
]

export const LANG_KEY = 'remdex-lang'

const LOCALES: Record<Lang, string> = { fr: 'fr-BE', nl: 'nl-BE', en: 'en-GB' }

const current = ref<Lang>('fr')

/** The current language. */
export const lang = readonly(current)

/** Locale for numbers and currency in the current language. */
export function locale(): string {
  return LOCALES[current.value]
}

export function isLang(v: unknown): v is Lang {
  return v === 'fr' || v === 'nl' || v === 'en'
}

/** Language at page start: the stored choice, else the browser's language. */
export function chooseLang(stored: string | null | undefined, browserLanguage: string | undefined): Lang {
  if (isLang(stored)) return stored
  const b = (browserLanguage ?? '').toLowerCase()
  if (b.startsWith('nl')) return 'nl'
  if (b.startsWith('en')) return 'en'
  return 'fr'
}

function readStoredLang(): string | null {
  try {
    return localStorage.getItem(LANG_KEY)
  } catch {
    return null
  }
}

/** Sets the language for this page life (page start, tests); no storage, no reload. */
export function applyLang(id: Lang): void {
  current.value = id
  if (typeof document !== 'undefined') document.documentElement.lang = id
}

/** Picks the language at page start. */
export function initLang(): Lang {
  const id = chooseLang(readStoredLang(), typeof navigator === 'undefined' ? undefined : navigator.language)
  applyLang(id)
  return id
}

/** Stores the choice, lets the caller persist it, and reloads into the new language when it changed. */
export async function setLang(id: Lang, persist?: (id: Lang) => Promise<unknown> | unknown): Promise<void> {
  try {
    localStorage.setItem(LANG_KEY, id)
  } catch {
    // Storage can be unavailable; the setting still carries the choice.
  }
  if (persist) await persist(id)
  if (id !== current.value) window.location.reload()
}

export type Values = Record<string, string | number>

/** Fills every {name} with its value; unknown names stay as written. */
export function fill(text: string, values?: Values): string {
  if (!values) return text
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  )
}

type Tables = { EN: ReadonlyMap<string, string>; NL: ReadonlyMap<string, string> }

// The English and Dutch tables come in a file of their own: a French page never loads them.
let tables: Tables | null = null

/** Loads the English and Dutch tables; the page waits for them before it draws in either language. */
export async function loadLangTables(): Promise<void> {
  if (!tables) tables = await import('./i18n/tables')
}

/** Translates a French interface text and fills its placeholders. */
export function t(text: string, values?: Values): string {
  const l = current.value
  const table = l === 'fr' || !tables ? null : l === 'en' ? tables.EN : tables.NL
  const out = table ? (table.get(text) ?? text) : text
  return fill(out, values)
}
