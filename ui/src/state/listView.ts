// The list page's filtering, grouping and chips, computed from the store's lists.
import { CATEGORIES, type Category } from '../catalogue'
import { addDays } from './dates'
import { monthYear } from './format'
import { t } from './i18n'
import type { Deadline, Theme } from './types'
import { isAgenda } from './types'

export type ListTab = 'tout' | 'retard' | '30' | 'reglees'

export const TABS: ReadonlyArray<{ id: ListTab; label: string }> = [
  { id: 'tout', label: 'À venir' },
  { id: 'retard', label: 'En retard' },
  { id: '30', label: 'Ce mois-ci' },
  { id: 'reglees', label: 'Réglées' },
]

/** The tab an address's `f` names; anything else is "tout". */
export function tabOf(f: unknown): ListTab {
  const v = Array.isArray(f) ? f[0] : f
  return v === 'retard' || v === '30' || v === 'reglees' ? v : 'tout'
}

export interface ListFilter {
  tab: ListTab
  category: string
  theme: string
  search: string
}

/** Lower-cased "title notes" of each item, kept while the item object is the same (a reload gives new ones). */
const haystacks = new WeakMap<Deadline, string>()
/** Accents dropped, apostrophes made one, lower case: "l’École" and "l'ecole" read alike. */
export function foldText(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[’‘]/g, "'").toLowerCase()
}

function haystack(d: Deadline): string {
  let h = haystacks.get(d)
  if (h === undefined) {
    h = foldText(`${d.title} ${d.notes ?? ''}`)
    haystacks.set(d, h)
  }
  return h
}

export function filterItems(
  lists: { active: readonly Deadline[]; done: readonly Deadline[] },
  f: ListFilter,
  today: string,
): Deadline[] {
  const needle = foldText(f.search.trim())
  const source = f.tab === 'reglees' ? lists.done : lists.active
  // Dates compare as text: "days left below 0" is "due before today", "at most 30" is "due by today + 30".
  const last30 = addDays(today, 30)
  return source.filter((d) => {
    if (f.tab === 'retard' && (isAgenda(d) || d.dueDate >= today)) return false
    if (f.tab === '30' && d.dueDate > last30) return false
    if (f.category && d.category !== f.category) return false
    if (f.theme && d.theme !== f.theme) return false
    if (needle && !haystack(d).includes(needle)) return false
    return true
  })
}

export interface ListGroup {
  key: string
  title: string
  overdue: boolean
  items: Deadline[]
}

/** Groups in order of first appearance; items keep the order of their list. */
export function groupItems(items: readonly Deadline[], tab: ListTab, today: string): ListGroup[] {
  const groups = new Map<string, ListGroup>()
  for (const d of items) {
    let key: string
    let overdue = false
    if (tab === 'reglees') key = d.dueDate.slice(0, 7)
    else if (isAgenda(d)) key = (d.dueDate < today ? today : d.dueDate).slice(0, 7)
    else if (d.dueDate < today) {
      key = 'retard'
      overdue = true
    } else key = d.dueDate.slice(0, 7)
    let g = groups.get(key)
    if (!g) {
      g = { key, title: overdue ? t('En retard') : monthYear(`${key}-01`), overdue, items: [] }
      groups.set(key, g)
    }
    g.items.push(d)
  }
  return [...groups.values()]
}

/** Category chips: the catalogue's categories with an item, shown only when there are at least two. */
export function categoryChips(lists: { active: readonly Deadline[]; done: readonly Deadline[] }): Category[] {
  const used = new Set<string>()
  for (const d of lists.active) used.add(d.category)
  for (const d of lists.done) used.add(d.category)
  const found = CATEGORIES.filter((c) => used.has(c.id))
  return found.length > 1 ? found : []
}

/** Theme chips: the themes some item wears, in the order of the themes list. */
export function themeChips(themes: readonly Theme[], lists: { active: readonly Deadline[]; done: readonly Deadline[] }): Theme[] {
  const used = new Set<string>()
  for (const d of lists.active) if (d.theme) used.add(d.theme)
  for (const d of lists.done) if (d.theme) used.add(d.theme)
  return themes.filter((th) => used.has(th.id))
}

/** What an empty list says under its title: a search that finds nothing says so. */
export function emptyLine(search: string): string {
  const q = search.trim()
  return q ? t('Aucun résultat pour «\u00a0{q}\u00a0»', { q }) : t('Remdex veille, vous pouvez souffler.')
}

export function emptyText(tab: ListTab): string {
  if (tab === 'retard') return 'Rien en retard. Bravo !'
  if (tab === 'reglees') return 'Rien de réglé pour l’instant.'
  return 'Rien par ici.'
}

/** Rows drawn at first and added each time the end of the list comes near. */
export const LIST_PAGE = 30

export interface ShownGroup extends ListGroup {
  /** The group's item count, drawn rows or not. */
  total: number
}

/** The first `limit` items of the groups, in order; a group keeps its full count. */
export function firstItems(groups: readonly ListGroup[], limit: number): ShownGroup[] {
  const out: ShownGroup[] = []
  let left = limit
  for (const g of groups) {
    if (left <= 0) break
    const items = g.items.length <= left ? g.items : g.items.slice(0, left)
    left -= items.length
    out.push({ ...g, items, total: g.items.length })
  }
  return out
}
