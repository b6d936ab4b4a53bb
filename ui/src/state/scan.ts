// Dates and times read in the text of a photographed document, ranked for the question asked.
import { daysBetween } from './dates'
import { readZone } from './mrz'

export type Hint = 'due' | 'past'
export type RankMode = 'due' | 'since' | 'birth'

export interface FoundDate {
  date: string
  context: string
  hint: Hint | null
}

export interface RankedDate {
  date: string
  context: string
  score: number
}

export interface FoundTime {
  time: string
  line: string
}

const MONTH_WORDS: ReadonlyArray<readonly [number, readonly string[]]> = [
  [1, ['janvier', 'janv', 'januari', 'january', 'jan']],
  [2, ['février', 'fevrier', 'févr', 'fevr', 'fév', 'fev', 'februari', 'february', 'feb']],
  [3, ['mars', 'maart', 'march', 'mar', 'mrt']],
  [4, ['avril', 'avr', 'april', 'apr']],
  [5, ['mai', 'mei', 'may']],
  [6, ['juin', 'juni', 'june', 'jun']],
  [7, ['juillet', 'juil', 'juli', 'july', 'jul']],
  [8, ['août', 'aout', 'augustus', 'august', 'aug']],
  [9, ['septembre', 'sept', 'september', 'sep']],
  [10, ['octobre', 'oct', 'oktober', 'october', 'okt']],
  [11, ['novembre', 'nov', 'november']],
  [12, ['décembre', 'decembre', 'déc', 'dec', 'december']],
]

const MONTH_OF = new Map<string, number>()
for (const [m, words] of MONTH_WORDS) for (const w of words) MONTH_OF.set(w, m)

const DUE_WORDS = ['valable', 'validit', 'expir', 'jusqu', 'échéance', 'echeance', 'geldig', 'vervald', 'valid until', 'expiry', 'prochain', 'volgende', 'avant le', 'uiterlijk']
const PAST_WORDS = ['délivr', 'delivr', 'achat', 'facture', 'factuur', 'aankoop', 'date du contr', 'datum van', 'controle du', 'contrôle du', 'émis', 'emis', 'uitgereikt', 'purchase', 'invoice', 'issued']

/** Either case of every letter, so that digit look-alikes keep their own case (an "s" is no digit). */
function anyCase(word: string): string {
  return [...word]
    .map((c) => {
      const lo = c.toLowerCase()
      const up = c.toUpperCase()
      return lo === up ? c.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') : `[${lo}${up}]`
    })
    .join('')
}

// Characters a scan gives for digits.
const D = '[0-9OoIl|SB]'
const MONTHS = [...MONTH_OF.keys()].sort((a, b) => b.length - a.length).map(anyCase).join('|')
const ORDINAL = ['er', 'e', 'st', 'nd', 'rd', 'th'].map(anyCase).join('|')

const DMY = new RegExp(`(?<!\\d)(${D}{1,2}) ?([/.-]) ?(${D}{1,2}) ?\\2 ?(${D}{4}|${D}{2})(?!\\d)`, 'g')
const YMD = new RegExp(`(?<!\\d)(${D}{4})([/.-])(${D}{1,2})\\2(${D}{1,2})(?!\\d)`, 'g')
const D_MONTH_Y = new RegExp(`(?<!\\d)(${D}{1,2})(?:${ORDINAL})?\\.?\\s+(${MONTHS})\\.?\\s+(${D}{4})`, 'g')
const MONTH_D_Y = new RegExp(`(${MONTHS})\\.?\\s+(${D}{1,2}),?\\s+(${D}{4})`, 'g')

// The numeric dates again, with real digits only: what findTimes blanks out.
const DMY_DIGITS = /(?<!\d)(\d{1,2}) ?([/.-]) ?(\d{1,2}) ?\2 ?(\d{4}|\d{2})(?!\d)/g
const YMD_DIGITS = /(?<!\d)(\d{4})([/.-])(\d{1,2})\2(\d{1,2})(?!\d)/g
const TIME = /(?<![\d.,:])(2[0-3]|[01]?\d) ?(u\.|[hH:u.]) ?(?:([0-5]\d)(?!\d))?(?:\s*(am|pm|AM|PM|uur|u))?/g

function digits(text: string): number {
  return Number(text.replace(/[Oo]/g, '0').replace(/[Il|]/g, '1').replace(/[Ss]/g, '5').replace(/B/g, '8'))
}

function pad(n: number, w = 2): string {
  return String(n).padStart(w, '0')
}

/** The date of year, month and day when such a day exists (two-digit years are 2000s), else null. */
export function validDate(year: number, month: number, day: number): string | null {
  const y = year < 100 ? 2000 + year : year
  if (!Number.isInteger(y) || y < 1900 || y > 2100) return null
  if (!Number.isInteger(month) || month < 1 || month > 12) return null
  if (!Number.isInteger(day) || day < 1 || day > 31) return null
  if (day > new Date(y, month, 0).getDate()) return null
  return `${pad(y, 4)}-${pad(month)}-${pad(day)}`
}

function hintOf(context: string): Hint | null {
  const low = context.toLowerCase()
  if (DUE_WORDS.some((w) => low.includes(w))) return 'due'
  if (PAST_WORDS.some((w) => low.includes(w))) return 'past'
  return null
}

function monthOf(word: string): number {
  return MONTH_OF.get(word.toLowerCase()) ?? 0
}

/** Every date the text holds, line by line, with the line's context and hint, in the order found. */
export function findDates(text: string): FoundDate[] {
  const lines = text
    .split(/\r\n|\r|\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '')
  const out: FoundDate[] = []
  lines.forEach((line, i) => {
    const full = i > 0 ? `${lines[i - 1]} ${line}` : line
    const context = full.slice(0, 90)
    const hint = hintOf(full)
    const keep = (y: number, m: number, d: number) => {
      const date = validDate(y, m, d)
      if (date) out.push({ date, context, hint })
    }
    for (const m of line.matchAll(DMY)) keep(digits(m[4] ?? ''), digits(m[3] ?? ''), digits(m[1] ?? ''))
    for (const m of line.matchAll(YMD)) keep(digits(m[1] ?? ''), digits(m[3] ?? ''), digits(m[4] ?? ''))
    for (const m of line.matchAll(D_MONTH_Y)) keep(digits(m[3] ?? ''), monthOf(m[2] ?? ''), digits(m[1] ?? ''))
    for (const m of line.matchAll(MONTH_D_Y)) keep(digits(m[3] ?? ''), monthOf(m[1] ?? ''), digits(m[2] ?? ''))
  })
  return out
}

/** Every time of day the text holds, with its line. */
export function findTimes(text: string): FoundTime[] {
  const out: FoundTime[] = []
  for (const line of text.split(/\r\n|\r|\n/)) {
    const blank = (s: string) => ' '.repeat(s.length)
    const bare = line.replace(DMY_DIGITS, blank).replace(YMD_DIGITS, blank)
    for (const m of bare.matchAll(TIME)) {
      const sep = m[2] ?? ''
      const minutes = m[3]
      const end = (m.index ?? 0) + m[0].length
      const after = bare.slice(end, end + 6).trimStart()
      if (minutes === undefined && (sep === '.' || sep === ':')) continue
      if (after.startsWith('€')) continue
      if (minutes === undefined && /^(de|d’|d'|min)/i.test(after)) continue
      let h = Number(m[1])
      const suffix = m[4]
      if ((suffix === 'pm' || suffix === 'PM') && h < 12) h += 12
      if ((suffix === 'am' || suffix === 'AM') && h === 12) h = 0
      out.push({ time: `${pad(h)}:${minutes ?? '00'}`, line })
    }
  }
  return out
}

/** The time that goes with the best date: first one on that date's line, else the first of all. */
export function pickTime(text: string, best: { context: string } | null | undefined): string | null {
  const times = findTimes(text)
  if (times.length === 0) return null
  const head = best ? best.context.slice(0, 20) : null
  const onLine = head === null ? undefined : times.find((x) => x.line.includes(head))
  return (onLine ?? times[0])?.time ?? null
}

function score(found: FoundDate, mode: RankMode, today: string): number {
  const future = found.date >= today
  const distance = Math.abs(daysBetween(today, found.date))
  switch (mode) {
    case 'due':
      return (future ? 50 : 0) + (found.hint === 'due' ? 40 : found.hint === 'past' ? -20 : 0) - Math.min(distance / 400, 15)
    case 'since':
      return (future ? -30 : 40) + (found.hint === 'past' ? 40 : found.hint === 'due' ? -20 : 0) - Math.min(distance / 200, 20)
    case 'birth':
      return (found.date < today ? 40 : -50) + (distance > 1095 ? 20 : 0)
  }
}

/** The dates of the text, best first, each with its best score and that occurrence's context. */
export function rankDates(text: string, mode: RankMode, today: string): RankedDate[] {
  const best = new Map<string, RankedDate>()
  for (const found of findDates(text)) {
    const s = score(found, mode, today)
    const seen = best.get(found.date)
    if (!seen) best.set(found.date, { date: found.date, context: found.context, score: s })
    else if (s > seen.score) best.set(found.date, { date: found.date, context: found.context, score: s })
  }
  // Map order is first-found order and the sort is stable: ties keep it.
  return [...best.values()].sort((a, b) => b.score - a.score)
}

export const ZONE_CONTEXT = 'Zone lisible par machine'

/** rankDates, with the date of a valid machine-readable zone first: the expiry when due, the birth date for birthdays. */
export function rankScan(text: string, mode: RankMode, today: string): RankedDate[] {
  const ranked = rankDates(text, mode, today)
  if (mode === 'since') return ranked
  const zone = readZone(text, today)
  const date = mode === 'due' ? zone?.expiry : zone?.birth
  if (!date) return ranked
  const top = Math.max(0, ...ranked.map((r) => r.score)) + 1
  return [{ date, context: ZONE_CONTEXT, score: top }, ...ranked.filter((r) => r.date !== date)]
}
