// Calendar dates are local dates written YYYY-MM-DD and compared as text.

const DAY_MS = 86_400_000

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0')
}

/** Splits YYYY-MM-DD into numbers (month 1-12). */
export function parts(date: string): { y: number; m: number; d: number } {
  const [y = 0, m = 1, d = 1] = date.slice(0, 10).split('-').map(Number)
  return { y, m, d }
}

export function isDate(text: unknown): text is string {
  if (typeof text !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return false
  const { y, m, d } = parts(text)
  return m >= 1 && m <= 12 && d >= 1 && d <= monthLength(y, m)
}

/** Local midnight of a date. */
export function toLocal(date: string): Date {
  const { y, m, d } = parts(date)
  return new Date(y, m - 1, d)
}

export function dateOf(dt: Date): string {
  return `${pad(dt.getFullYear(), 4)}-${pad(dt.getMonth() + 1)}-${pad(dt.getDate())}`
}

/** Local time stamp YYYY-MM-DDTHH:MM:SS. */
export function stampOf(dt: Date): string {
  return `${dateOf(dt)}T${pad(dt.getHours())}:${pad(dt.getMinutes())}:${pad(dt.getSeconds())}`
}

/** The current local date. */
export function todayLocal(): string {
  return dateOf(new Date())
}

export function monthLength(y: number, m: number): number {
  return new Date(y, m, 0).getDate()
}

/** Whole days from a to b (difference of local midnights, rounded: DST days count as one). */
export function daysBetween(a: string, b: string): number {
  return Math.round((toLocal(b).getTime() - toLocal(a).getTime()) / DAY_MS)
}

export function daysLeft(date: string, ref: string = todayLocal()): number {
  return daysBetween(ref, date)
}

export function addDays(date: string, n: number): string {
  const { y, m, d } = parts(date)
  return dateOf(new Date(y, m - 1, d + n))
}

/** Adds months keeping the day, clamped to the target month's length. */
export function addMonths(date: string, n: number): string {
  const { y, m, d } = parts(date)
  const index = y * 12 + (m - 1) + n
  const ty = Math.floor(index / 12)
  const tm = index - ty * 12 + 1
  return `${pad(ty, 4)}-${pad(tm)}-${pad(Math.min(d, monthLength(ty, tm)))}`
}

/** That month and day this year, or next year when it is today or earlier (day clamped to the month). */
export function nextMonthDay(month: number, day: number, today: string = todayLocal()): string {
  const { y } = parts(today)
  const at = (year: number) => `${pad(year, 4)}-${pad(month)}-${pad(Math.min(day, monthLength(year, month)))}`
  const thisYear = at(y)
  return thisYear > today ? thisYear : at(y + 1)
}

export interface ReminderDate {
  date: string
  offset: number
}

/** Reminder days still to come (today included), largest offset first. */
export function reminderDates(dueDate: string, offsets: readonly number[], today: string = todayLocal()): ReminderDate[] {
  return [...offsets]
    .sort((a, b) => b - a)
    .map((offset) => ({ date: addDays(dueDate, -offset), offset }))
    .filter((r) => r.date >= today)
}

export type Classification = 'overdue' | 'urgent' | 'soon' | 'calm'

export function classify(days: number): Classification {
  if (days < 0) return 'overdue'
  if (days <= 7) return 'urgent'
  if (days <= 30) return 'soon'
  return 'calm'
}

/** Day of the week, 0 = Sunday. */
export function weekday(date: string): number {
  return toLocal(date).getDay()
}
