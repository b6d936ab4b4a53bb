// Belgian public holidays, computed once per year.
import { addDays } from './dates'

function pad(n: number): string {
  return String(n).padStart(2, '0')
}

/** Easter Sunday by the anonymous Gregorian computus. */
export function easter(y: number): string {
  const a = y % 19
  const b = Math.floor(y / 100)
  const c = y % 100
  const d = Math.floor(b / 4)
  const e = b % 4
  const f = Math.floor((b + 8) / 25)
  const g = Math.floor((b - f + 1) / 3)
  const h = (19 * a + b - d - g + 15) % 30
  const i = Math.floor(c / 4)
  const k = c % 4
  const l = (32 + 2 * e + 2 * i - h - k) % 7
  const m = Math.floor((a + 11 * h + 22 * l) / 451)
  const month = Math.floor((h + l - 7 * m + 114) / 31)
  const day = ((h + l - 7 * m + 114) % 31) + 1
  return `${String(y).padStart(4, '0')}-${pad(month)}-${pad(day)}`
}

const byYear = new Map<number, ReadonlyMap<string, readonly string[]>>()

/** The year's holidays: date → French names (translation keys); Ascension can fall on 1 May. */
export function holidays(y: number): ReadonlyMap<string, readonly string[]> {
  const known = byYear.get(y)
  if (known) return known
  const yy = String(y).padStart(4, '0')
  const e = easter(y)
  const list: Array<[string, string]> = [
    [`${yy}-01-01`, 'Nouvel An'],
    [addDays(e, 1), 'Lundi de Pâques'],
    [`${yy}-05-01`, 'Fête du Travail'],
    [addDays(e, 39), 'Ascension'],
    [addDays(e, 50), 'Lundi de Pentecôte'],
    [`${yy}-07-21`, 'Fête nationale'],
    [`${yy}-08-15`, 'Assomption'],
    [`${yy}-11-01`, 'Toussaint'],
    [`${yy}-11-11`, 'Armistice'],
    [`${yy}-12-25`, 'Noël'],
  ]
  const map = new Map<string, string[]>()
  for (const [date, name] of list) map.set(date, [...(map.get(date) ?? []), name])
  byYear.set(y, map)
  return map
}

/** French names of the holidays on a date (usually none or one). */
export function holidaysOn(date: string): readonly string[] {
  return holidays(Number(date.slice(0, 4))).get(date) ?? []
}
