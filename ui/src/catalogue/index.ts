// Looking kinds up and turning an answer into what the add form saves.
import { addDays, addMonths, monthLength, nextMonthDay, parts, todayLocal, weekday } from '../state/dates'
import { t } from '../state/i18n'
import { CATEGORIES, type Category } from './categories'
import { KINDS, type Kind } from './kinds'

export { CATEGORIES, KINDS }
export type { Category, Kind }

const KIND_BY_ID = new Map(KINDS.map((k) => [k.id, k]))
const CATEGORY_BY_ID = new Map(CATEGORIES.map((c) => [c.id, c]))

function must<T>(v: T | undefined): T {
  if (v === undefined) throw new Error('catalogue entry missing')
  return v
}

const OTHER_KIND = must(KIND_BY_ID.get('autre'))
const OTHER_CATEGORY = must(CATEGORY_BY_ID.get('autre'))

/** The kind of an item; the other parent's custody weeks share the custody kind, unknown ids fall back to "autre". */
export function kindOf(id: string | null | undefined): Kind {
  if (id === 'garde-autre') return must(KIND_BY_ID.get('garde'))
  return (id && KIND_BY_ID.get(id)) || OTHER_KIND
}

/**
 * Whether an item is one a budget can expect an amount for: not an agenda entry (custody weeks,
 * a school show, holidays) nor a kind nobody pays for.
 */
export function carriesAmount(item: { kind: string; category: string }): boolean {
  return item.category !== 'agenda' && kindOf(item.kind).amount !== false
}

export function categoryOf(id: string | null | undefined): Category {
  return (id && CATEGORY_BY_ID.get(id)) || OTHER_CATEGORY
}

export const POPULAR_KINDS: readonly Kind[] = KINDS.filter((k) => k.popular)

/** The date pre-filled in a kind's question. */
export function defaultAnswer(kind: Kind, today: string = todayLocal()): string {
  const a = kind.answer
  switch (a.type) {
    case 'today':
      return today
    case 'days':
      return addDays(today, a.days)
    case 'months':
      return addMonths(today, a.months)
    case 'nextFriday': {
      const ahead = (5 - weekday(today) + 7) % 7
      return addDays(today, ahead === 0 ? 7 : ahead)
    }
    case 'tyres': {
      const { m } = parts(today)
      return m >= 4 && m <= 9 ? nextMonthDay(10, 15, today) : nextMonthDay(4, 1, today)
    }
    case 'monthDay':
      return nextMonthDay(a.month, a.day, today)
  }
}

function pad(n: number, w = 2): string {
  return String(n).padStart(w, '0')
}

/** The due date the add form saves for an answer. */
export function dueFromAnswer(kind: Kind, answer: string, months?: number, today: string = todayLocal()): string {
  if (kind.yearly) {
    const { m, d } = parts(answer)
    const { y } = parts(today)
    const on = (year: number) => `${pad(year, 4)}-${pad(m)}-${pad(Math.min(d, monthLength(year, m)))}`
    const thisYear = on(y)
    return thisYear >= today ? thisYear : on(y + 1)
  }
  if (kind.ask === 'since') return addMonths(answer, months ?? kind.months ?? 0)
  return answer
}

const NAME_ONLY = new Set(['autre', 'abonnement', 'rendez-vous', 'evenement', 'activite'])
const FIRST_WORD: Record<string, string> = {
  garantie: 'Garantie',
  vaccin: 'Vaccin',
  'vaccin-animal': 'Vaccin',
  transport: 'Abonnement',
  vacances: 'Vacances',
}

/** The title the add form saves for a kind and the typed name. */
export function titleFor(kind: Kind, name: string): string {
  const n = name.trim()
  if (n === '') return t(kind.label)
  if (NAME_ONLY.has(kind.id)) return n
  const word = FIRST_WORD[kind.id]
  return `${word ? t(word) : t(kind.label)} — ${n}`
}
