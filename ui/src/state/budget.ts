// What the amounts of the watched items cost over the next twelve months, renewals included.
import { carriesAmount, CATEGORIES, categoryOf, kindOf } from '../catalogue'
import { addMonths, isDate } from './dates'
import { renewalsOf } from './renewal'
import type { Deadline } from './types'

export interface Payment {
  id: number
  title: string
  date: string
  amount: number
  category: string
  icon: string
  /** The item's due date is before today and this is its first payment. */
  late: boolean
}

export interface MonthTotal {
  /** YYYY-MM */
  month: string
  total: number
  payments: Payment[]
}

export interface Budget {
  payments: Payment[]
  months: MonthTotal[]
  total: number
  average: number
  /** Index in `months` of the first month with the highest total. */
  busiest: number
  scale: number
  categories: Array<{ id: string; label: string; icon: string; total: number }>
  withoutAmount: Deadline[]
}

const MAX_PAYMENTS = 400

function hasAmount(d: Deadline): boolean {
  return typeof d.amount === 'number' && d.amount > 0
}

/** The payments of one item inside [m0, end). */
export function paymentsOf(d: Deadline, today: string, m0: string, end: string): Payment[] {
  // A date that cannot be read (a household member's file may hold one) has no month to go in.
  if (!hasAmount(d) || !isDate(d.dueDate)) return []
  const out: Payment[] = []
  const base = {
    id: d.id,
    title: d.title,
    amount: d.amount as number,
    category: d.category,
    icon: kindOf(d.kind).icon,
  }
  const first = d.dueDate < m0 ? today : d.dueDate
  if (first >= end) return out
  out.push({ ...base, date: first, late: d.dueDate < today })
  // Renewals fall where completing the item will put them, all after today.
  const { renewal } = renewalsOf(d, today)
  for (let k = 1; out.length < MAX_PAYMENTS; k++) {
    const date = renewal(k)
    if (date === null || date >= end) break
    out.push({ ...base, date, late: false })
  }
  return out
}

export function computeBudget(active: readonly Deadline[], today: string): Budget {
  const m0 = `${today.slice(0, 7)}-01`
  const end = addMonths(m0, 12)
  const payments = active.flatMap((d) => paymentsOf(d, today, m0, end))
  payments.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))

  const months: MonthTotal[] = []
  for (let i = 0; i < 12; i++) months.push({ month: addMonths(m0, i).slice(0, 7), total: 0, payments: [] })
  const index = new Map(months.map((m, i) => [m.month, i]))
  const byCategory = new Map<string, number>()
  let total = 0
  for (const p of payments) {
    const mt = months[index.get(p.date.slice(0, 7)) ?? -1]
    if (!mt) continue
    mt.total += p.amount
    mt.payments.push(p)
    total += p.amount
    byCategory.set(p.category, (byCategory.get(p.category) ?? 0) + p.amount)
  }
  let busiest = 0
  months.forEach((m, i) => {
    if (m.total > (months[busiest]?.total ?? 0)) busiest = i
  })
  const highest = months[busiest]?.total ?? 0
  // An item's unknown category is counted where the catalogue files it.
  const categoryTotals = new Map<string, number>()
  for (const [id, sum] of byCategory) {
    const c = categoryOf(id).id
    categoryTotals.set(c, (categoryTotals.get(c) ?? 0) + sum)
  }
  const categories = CATEGORIES.filter((c) => (categoryTotals.get(c.id) ?? 0) > 0)
    .map((c) => ({ id: c.id, label: c.label, icon: c.icon, total: categoryTotals.get(c.id) ?? 0 }))
    .sort((a, b) => b.total - a.total)

  return {
    payments,
    months,
    total,
    average: total / 12,
    busiest,
    scale: Math.max(1, highest),
    categories,
    // Only what can carry an amount is asked for one.
    withoutAmount: active.filter((d) => !hasAmount(d) && carriesAmount(d)),
  }
}

/** Height of a month's bar in percent of the chart; 0 draws no bar. */
export function barHeight(total: number, scale: number): number {
  return total > 0 ? Math.max(1.5, (total / scale) * 100) : 0
}

/** History entries settled in the year of `today`. */
export function doneThisYear(history: ReadonlyArray<{ doneAt: string }>, today: string): number {
  const y = today.slice(0, 4)
  return history.filter((h) => h.doneAt.slice(0, 4) === y).length
}
