// The agenda's calendar entries: occurrences of every item, lanes of multi-day bands, search.
import { kindOf } from '../catalogue'
import { addDays, addMonths, classify, daysBetween, daysLeft } from './dates'
import { formatRange, weeklyLabel } from './format'
import { fill, locale, t } from './i18n'
import type { Deadline, HistoryEntry, Theme } from './types'
import { isAgenda, lastDay } from './types'

export const NO_THEME = '__none'
export type AgendaView = 'mois' | 'planning'

export interface Occurrence {
  n: number
  start: string
  end: string
}

const BACK_STEPS = 259
const FORWARD_STEPS = 260
const RENEWALS = 600

/** Occurrences of one item that touch the days from..to. */
export function occurrences(item: Deadline, from: string, to: string): Occurrence[] {
  const length = daysBetween(item.dueDate, lastDay(item))
  const out: Occurrence[] = []
  const keep = (n: number, start: string) => {
    const end = addDays(start, length)
    if (end >= from && start <= to) out.push({ n, start, end })
  }
  const w = item.repeatWeeks
  if (w && w > 0) {
    const period = 7 * w
    const created = /^\d{4}-\d{2}-\d{2}/.test(item.createdAt ?? '') ? item.createdAt.slice(0, 10) : item.dueDate
    for (let k = 1; k <= BACK_STEPS; k++) {
      const start = addDays(item.dueDate, -k * period)
      const end = addDays(start, length)
      if (end < from || end < created) break
      if (start <= to) out.push({ n: -k, start, end })
    }
    for (let k = 0; k < FORWARD_STEPS; k++) {
      const start = addDays(item.dueDate, k * period)
      if (start > to) break
      keep(k, start)
    }
    return out
  }
  const m = item.recurrenceMonths
  if (m && m > 0) {
    for (let k = 0; k < RENEWALS; k++) {
      const start = k === 0 ? item.dueDate : addMonths(item.dueDate, k * m)
      if (start > to) break
      keep(k, start)
    }
    return out
  }
  keep(0, item.dueDate)
  return out
}

export type EntrySort = 'echeance' | 'prevision' | 'regle'
export type EntryTone = 'ruby' | 'amber' | 'gold' | 'calm' | 'jade'

export interface Span {
  first: string
  last: string
  index: number
  length: number
}

export interface CalEntry {
  key: string
  occKey: string
  date: string
  time: string | null
  title: string
  icon: string
  sort: EntrySort
  tone: EntryTone
  color: string | null
  themeName: string | null
  /** Theme id when the theme exists, else the no-theme mark. */
  themeKey: string
  note: string | null
  span: Span | null
  other: boolean
  weekly: boolean
  source: Deadline | null
}

const TONES: Record<ReturnType<typeof classify>, EntryTone> = { overdue: 'ruby', urgent: 'amber', soon: 'gold', calm: 'calm' }

/** The saved filter: a JSON list of texts, anything else is empty. */
export function parseFilter(raw: string | undefined): string[] {
  if (!raw) return []
  try {
    const v: unknown = JSON.parse(raw)
    return Array.isArray(v) && v.every((x) => typeof x === 'string') ? (v as string[]) : []
  } catch {
    return []
  }
}

/** The filter without themes that no longer exist. */
export function effectiveFilter(filter: readonly string[], themes: readonly Theme[]): string[] {
  const ids = new Set(themes.map((x) => x.id))
  return filter.filter((id) => id === NO_THEME || ids.has(id))
}

export function themeKeyOf(item: { theme: string | null }, themeMap: ReadonlyMap<string, Theme>): string {
  return item.theme && themeMap.has(item.theme) ? item.theme : NO_THEME
}

export function passes(key: string, filter: readonly string[]): boolean {
  return filter.length === 0 || filter.includes(key)
}

export interface BuildContext {
  items: readonly Deadline[]
  history: readonly HistoryEntry[]
  themes: readonly Theme[]
  /** Effective filter. */
  filter: readonly string[]
  today: string
  /** Projections and history are left out of the planning. */
  withHistory?: boolean
}

export function compareEntries(a: CalEntry, b: CalEntry, collator: Intl.Collator): number {
  const ta = a.time ?? '99'
  const tb = b.time ?? '99'
  if (ta !== tb) return ta < tb ? -1 : 1
  return collator.compare(a.title, b.title)
}

/** Entries of the days from..to, by day (in date order), each day ordered by time then title. */
export function buildEntries(ctx: BuildContext, from: string, to: string): Map<string, CalEntry[]> {
  const themeMap = new Map(ctx.themes.map((x) => [x.id, x]))
  const byDay = new Map<string, CalEntry[]>()
  const dayOf = t('Jour {i} sur {n}')
  const push = (e: CalEntry) => {
    const list = byDay.get(e.date)
    if (list) list.push(e)
    else byDay.set(e.date, [e])
  }
  for (const item of ctx.items) {
    const themeKey = themeKeyOf(item, themeMap)
    if (!passes(themeKey, ctx.filter)) continue
    const theme = themeKey === NO_THEME ? null : (themeMap.get(themeKey) ?? null)
    const icon = theme?.icon ?? kindOf(item.kind).icon
    const agenda = isAgenda(item)
    const weekly = !!item.repeatWeeks && item.repeatWeeks > 0
    for (const occ of occurrences(item, from, to)) {
      const length = daysBetween(occ.start, occ.end) + 1
      const sort: EntrySort = agenda || occ.n === 0 ? 'echeance' : 'prevision'
      const occKey = `${item.id}:${occ.n}`
      const first = occ.start < from ? from : occ.start
      const last = occ.end > to ? to : occ.end
      const range = length > 1 ? formatRange(occ.start, occ.end, ctx.today) : ''
      const weeklyNote = weekly ? weeklyLabel(item.repeatWeeks ?? 1) : null
      for (let day = first, i = daysBetween(occ.start, first); day <= last; day = addDays(day, 1), i++) {
        const tone: EntryTone = !agenda && occ.n === 0 ? TONES[classify(daysLeft(day, ctx.today))] : 'calm'
        const multi = length > 1
        push({
          key: `${occKey}:${day}`,
          occKey,
          date: day,
          time: !multi || day === occ.start || day === occ.end ? item.dueTime : null,
          title: item.title,
          icon,
          sort,
          tone,
          color: theme?.color ?? null,
          themeName: theme?.name ?? null,
          themeKey,
          note: multi ? `${fill(dayOf, { i: i + 1, n: length })} · ${range}` : weeklyNote,
          span: multi ? { first: occ.start, last: occ.end, index: i, length } : null,
          other: item.kind === 'garde-autre',
          weekly,
          source: item,
        })
      }
    }
  }
  if (ctx.withHistory !== false && passes(NO_THEME, ctx.filter)) {
    for (const h of ctx.history) {
      if (h.dueDate < from || h.dueDate > to) continue
      push({
        key: `h${h.id}:${h.dueDate}`,
        occKey: `h${h.id}`,
        date: h.dueDate,
        time: null,
        title: h.title,
        icon: kindOf(h.kind).icon,
        sort: 'regle',
        tone: 'jade',
        color: null,
        themeName: null,
        themeKey: NO_THEME,
        note: null,
        span: null,
        other: false,
        weekly: false,
        source: null,
      })
    }
  }
  const collator = new Intl.Collator(locale())
  for (const list of byDay.values()) list.sort((a, b) => compareEntries(a, b, collator))
  return byDay
}

/** Lane of every multi-day occurrence: by first day, longest first, the lowest lane free again. */
export function assignLanes(spans: ReadonlyArray<{ occKey: string; first: string; last: string }>): Map<string, number> {
  const sorted = [...spans].sort((a, b) => (a.first !== b.first ? (a.first < b.first ? -1 : 1) : a.last > b.last ? -1 : a.last < b.last ? 1 : 0))
  const ends: string[] = []
  const lanes = new Map<string, number>()
  for (const s of sorted) {
    let lane = ends.findIndex((end) => end < s.first)
    if (lane < 0) {
      lane = ends.length
      ends.push(s.last)
    } else ends[lane] = s.last
    lanes.set(s.occKey, lane)
  }
  return lanes
}

export const VISIBLE_LANES = 3
export const VISIBLE_SINGLES = 3

export interface BandCell {
  entry: CalEntry
  lane: number
  /** Icon and title drawn here, over this many days. */
  labelDays: number
  joinLeft: boolean
  joinRight: boolean
}

export interface GridDay {
  date: string
  inMonth: boolean
  /** Band slots, as many as the fullest day of the week row; null where the lane is free. */
  bands: Array<BandCell | null>
  singles: CalEntry[]
  more: number
  entries: CalEntry[]
}

/** Monday on or before the first of the month. */
export function gridStart(month: string): string {
  const first = `${month.slice(0, 7)}-01`
  const w = new Date(Number(first.slice(0, 4)), Number(first.slice(5, 7)) - 1, 1).getDay()
  return addDays(first, -((w + 6) % 7))
}

/** The six weeks of a month with bands laid out in lanes. */
export function monthGrid(ctx: BuildContext, month: string): { days: GridDay[]; byDay: Map<string, CalEntry[]> } {
  const start = gridStart(month)
  const end = addDays(start, 41)
  const byDay = buildEntries(ctx, start, end)
  const spans = new Map<string, { occKey: string; first: string; last: string }>()
  for (const list of byDay.values()) for (const e of list) if (e.span && !spans.has(e.occKey)) spans.set(e.occKey, { occKey: e.occKey, first: e.span.first, last: e.span.last })
  const lanes = assignLanes([...spans.values()])
  const ym = month.slice(0, 7)
  const days: GridDay[] = []
  for (let row = 0; row < 6; row++) {
    const rowDays: GridDay[] = []
    let slots = 0
    const rowStart = addDays(start, row * 7)
    const rowEnd = addDays(rowStart, 6)
    const cells: Array<Array<BandCell>> = []
    for (let col = 0; col < 7; col++) {
      const date = addDays(rowStart, col)
      const entries = byDay.get(date) ?? []
      const bands: BandCell[] = []
      const singles: CalEntry[] = []
      let hidden = 0
      for (const e of entries) {
        if (!e.span) {
          singles.push(e)
          continue
        }
        const lane = lanes.get(e.occKey) ?? 0
        if (lane >= VISIBLE_LANES) {
          hidden++
          continue
        }
        const startsHere = date === e.span.first || col === 0
        const runEnd = e.span.last < rowEnd ? e.span.last : rowEnd
        bands.push({
          entry: e,
          lane,
          labelDays: startsHere ? daysBetween(date, runEnd) + 1 : 0,
          joinLeft: date !== e.span.first && col !== 0,
          joinRight: date !== e.span.last && col !== 6,
        })
        slots = Math.max(slots, lane + 1)
      }
      cells.push(bands)
      const shown = singles.slice(0, VISIBLE_SINGLES)
      const over = singles.length + hidden
      rowDays.push({ date, inMonth: date.slice(0, 7) === ym, bands: [], singles: shown, more: over > VISIBLE_SINGLES ? over - shown.length : 0, entries })
    }
    rowDays.forEach((d, col) => {
      const slotsOf: Array<BandCell | null> = Array.from({ length: slots }, () => null)
      for (const b of cells[col] ?? []) slotsOf[b.lane] = b
      d.bands = slotsOf
    })
    days.push(...rowDays)
  }
  return { days, byDay }
}

/** Distinct occurrences (history left out) with a day in the given month. */
export function countOccurrences(byDay: ReadonlyMap<string, CalEntry[]>, month: string, key?: (e: CalEntry) => string): Map<string, number> {
  const ym = month.slice(0, 7)
  const seen = new Map<string, Set<string>>()
  for (const [date, list] of byDay) {
    if (date.slice(0, 7) !== ym) continue
    for (const e of list) {
      if (e.sort === 'regle') continue
      const k = key ? key(e) : ''
      let set = seen.get(k)
      if (!set) seen.set(k, (set = new Set()))
      set.add(e.occKey)
    }
  }
  return new Map([...seen].map(([k, s]) => [k, s.size]))
}

// ---------------------------------------------------------------- search

/** Accents dropped, lower case, trimmed. */
export function fold(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().trim()
}

/** 0 starts the text, 1 starts one of its words, 2 inside, null no match. */
export function matchScore(query: string, candidate: string): number | null {
  const q = fold(query)
  const c = fold(candidate)
  if (q === '') return null
  if (c.startsWith(q)) return 0
  if (c.split(/[\s'’-]+/).some((w) => w.startsWith(q))) return 1
  if (c.includes(q)) return 2
  return null
}

export interface SearchHit {
  key: string
  title: string
  icon: string
  date: string
  time: string | null
  done: boolean
  score: number
  distance: number
}

/** Matches ordered: not done first, nearest to today, future before past, best score. */
export function searchAgenda(query: string, ctx: BuildContext): SearchHit[] {
  if (fold(query) === '') return []
  const themeMap = new Map(ctx.themes.map((x) => [x.id, x]))
  const hits: SearchHit[] = []
  for (const item of ctx.items) {
    const key = themeKeyOf(item, themeMap)
    if (!passes(key, ctx.filter)) continue
    const theme = themeMap.get(key)
    const score = matchScore(query, theme ? `${item.title} ${theme.name}` : item.title)
    if (score === null) continue
    hits.push({ key: `d${item.id}`, title: item.title, icon: theme?.icon ?? kindOf(item.kind).icon, date: item.dueDate, time: item.dueTime, done: false, score, distance: daysBetween(ctx.today, item.dueDate) })
  }
  if (passes(NO_THEME, ctx.filter)) {
    for (const h of ctx.history) {
      const score = matchScore(query, h.title)
      if (score === null) continue
      hits.push({ key: `h${h.id}`, title: h.title, icon: kindOf(h.kind).icon, date: h.dueDate, time: null, done: true, score, distance: daysBetween(ctx.today, h.dueDate) })
    }
  }
  return hits.sort(
    (a, b) =>
      Number(a.done) - Number(b.done) ||
      Math.abs(a.distance) - Math.abs(b.distance) ||
      Number(a.distance < 0) - Number(b.distance < 0) ||
      a.score - b.score,
  )
}

// ---------------------------------------------------------------- planning

export interface PlanningDay {
  date: string
  entries: CalEntry[]
}

export const PLANNING_DAYS = 56

/** The next eight weeks: every occurrence once, on its first day inside the range. */
export function planning(ctx: BuildContext): PlanningDay[] {
  const from = ctx.today
  const to = addDays(from, PLANNING_DAYS - 1)
  const byDay = buildEntries({ ...ctx, withHistory: false }, from, to)
  const seen = new Set<string>()
  const out: PlanningDay[] = []
  for (const date of [...byDay.keys()].sort()) {
    const entries = (byDay.get(date) ?? []).filter((e) => {
      if (seen.has(e.occKey)) return false
      seen.add(e.occKey)
      return true
    })
    if (entries.length) out.push({ date, entries })
  }
  return out
}

export function monthCountLabel(n: number): string {
  if (n === 0) return t('Rien de prévu ce mois-ci.')
  return n === 1 ? t('1 événement ce mois-ci.') : t('{n} événements ce mois-ci.', { n })
}
