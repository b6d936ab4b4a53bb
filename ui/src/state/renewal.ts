// Where a renewing item goes next: the rule completing it applies, and the dates the agenda and the
// budget show ahead of time, which are exactly those completing will give.
import { isDate, monthLength } from './dates'

export type RenewFrom = 'due' | 'done'

/** The last year a date can be written in. */
const LAST_YEAR = 9999

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0')
}

function lengthAt(index: number): number {
  const y = Math.floor(index / 12)
  return monthLength(y, index - y * 12 + 1)
}

function textAt(index: number, day: number): string | null {
  const y = Math.floor(index / 12)
  if (y > LAST_YEAR) return null
  return `${pad(y, 4)}-${pad(index - y * 12 + 1)}-${pad(day)}`
}

/**
 * The date `steps` renewals of `months` after `date`, each step starting from the previous one's
 * result, so a day lowered by a short month stays lowered (31 January, monthly: 28 February,
 * 28 March). Null past the last writable year.
 */
export function stepMonths(date: string, months: number, steps: number): string | null {
  const y = Number(date.slice(0, 4))
  const start = y * 12 + Number(date.slice(5, 7)) - 1
  let day = Number(date.slice(8, 10))
  // No month is shorter than 28 days: from there on the day stays.
  for (let k = 1; k <= steps && day > 28; k++) day = Math.min(day, lengthAt(start + k * months))
  return textAt(start + steps * months, day)
}

/**
 * The due date completing an item on `doneOn` gives it: from the completion day ("done"), or
 * stepping from the due date until after that day (anything else). Null when a date cannot be read
 * or the next one cannot be written.
 */
export function nextRenewal(due: string, months: number, doneOn: string, renewFrom?: RenewFrom | null): string | null {
  if (!isDate(due) || !isDate(doneOn) || !Number.isInteger(months) || months <= 0) return null
  if (renewFrom === 'done') return stepMonths(doneOn, months, 1)
  const index = (date: string) => Number(date.slice(0, 4)) * 12 + Number(date.slice(5, 7)) - 1
  // The first step that reaches the completion's month, then one more when it lands on or before it.
  let steps = Math.max(1, Math.ceil((index(doneOn) - index(due)) / months))
  let next = stepMonths(due, months, steps)
  while (next !== null && next <= doneOn) next = stepMonths(due, months, ++steps)
  return next
}

export interface Renewing {
  dueDate: string
  recurrenceMonths: number | null
  renewFrom?: RenewFrom | null
}

/**
 * The renewals still to come, the first completion taken today (or on the due day when that is
 * later) and each later one on its own day; none on or before today. `renewal(k)` is the k-th
 * (1, 2, …); `first` the first one's date, null when the item does not renew.
 */
export function renewalsOf(item: Renewing, today: string): { first: string | null; renewal: (k: number) => string | null } {
  const m = item.recurrenceMonths
  const first = m ? nextRenewal(item.dueDate, m, item.dueDate > today ? item.dueDate : today, item.renewFrom) : null
  return {
    first,
    renewal: (k) => (first === null || !m || k < 1 ? null : k === 1 ? first : stepMonths(first, m, k - 1)),
  }
}
