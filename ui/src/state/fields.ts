// Rules of the form fields, kept apart from their components so they can be checked on their own.
import { monthLength, parts } from './dates'

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0')
}

/** Year, month and day of a date field's value; an empty value reads as 1 January of `currentYear`. */
export function dateFieldParts(value: string, currentYear: number): { y: number; m: number; d: number } {
  if (!/^\d{4}-\d{2}-\d{2}/.test(value)) return { y: currentYear, m: 1, d: 1 }
  return parts(value)
}

/** The date of three picked numbers, the day clamped to the month's length. */
export function buildDate(y: number, m: number, d: number): string {
  return `${pad(y, 4)}-${pad(m)}-${pad(Math.min(Math.max(1, d), monthLength(y, m)))}`
}

/** Years offered: around the current year, plus the value's own year when it lies outside. */
export function yearOptions(valueYear: number, currentYear: number, back = 12, forward = 12): number[] {
  const years: number[] = []
  for (let y = currentYear - back; y <= currentYear + forward; y++) years.push(y)
  if (!years.includes(valueYear)) years.push(valueYear)
  return years.sort((a, b) => a - b)
}

/** Hours and minutes of a time field's value; anything unreadable counts as 9:00. */
export function timeFieldParts(value: string | null | undefined): { h: number; m: number } {
  const match = /^(\d{1,2}):(\d{2})$/.exec(value ?? '')
  if (!match) return { h: 9, m: 0 }
  const h = Number(match[1])
  const m = Number(match[2])
  return h <= 23 && m <= 59 ? { h, m } : { h: 9, m: 0 }
}

export function buildTime(h: number, m: number): string {
  return `${pad(h)}:${pad(m)}`
}

/** Minutes offered: the quarters, plus the value's own minutes. */
export function minuteOptions(valueMinutes: number): number[] {
  const out = [0, 15, 30, 45]
  if (!out.includes(valueMinutes)) out.push(valueMinutes)
  return out.sort((a, b) => a - b)
}

/** Renewal choices, in chip order; null is "once". */
export const RECURRENCES: ReadonlyArray<{ months: number | null; label: string }> = [
  { months: null, label: 'Une seule fois' },
  { months: 1, label: 'Chaque mois' },
  { months: 3, label: 'Tous les 3 mois' },
  { months: 6, label: 'Tous les 6 mois' },
  { months: 12, label: 'Chaque année' },
  { months: 24, label: 'Tous les 2 ans' },
  { months: 36, label: 'Tous les 3 ans' },
  { months: 60, label: 'Tous les 5 ans' },
  { months: 84, label: 'Tous les 7 ans' },
  { months: 120, label: 'Tous les 10 ans' },
]

export const REMINDER_OFFSETS: readonly number[] = [180, 90, 60, 30, 14, 7, 3, 1, 0]

const largestFirst = (a: number, b: number) => b - a

/** Offsets offered: the usual ones plus the value's own, largest first. */
export function reminderOptions(value: readonly number[]): number[] {
  return [...new Set([...REMINDER_OFFSETS, ...value])].sort(largestFirst)
}

/** The value with that offset added or removed, largest first. */
export function toggleOffset(value: readonly number[], offset: number): number[] {
  const set = new Set(value)
  if (set.has(offset)) set.delete(offset)
  else set.add(offset)
  return [...set].sort(largestFirst)
}

/** What the amount field shows after a keystroke: digits and one comma with at most two decimals. */
export function maskAmount(text: string): string {
  const kept = text.replace(/[^\d.,]/g, '').replace('.', ',')
  const [whole = '', ...rest] = kept.split(',')
  if (rest.length === 0) return whole
  return `${whole},${rest.join('').replace(/\D/g, '').slice(0, 2)}`
}

/** An amount as the field shows it: the number with a decimal comma. */
export function amountText(amount: number | null | undefined): string {
  return amount === null || amount === undefined ? '' : String(amount).replace('.', ',')
}

/** Size of a photo redrawn with its longer side at most `max` (never enlarged). */
export function fitWithin(width: number, height: number, max = 1800): { width: number; height: number } {
  const longer = Math.max(width, height)
  if (longer <= max) return { width, height }
  const k = max / longer
  return { width: Math.round(width * k), height: Math.round(height * k) }
}
