// The agenda's calendar entries: occurrences of every item and of other calendars' events, lanes of
// multi-day bands, search.
import { kindOf } from '../catalogue'
import { addDays, classify, daysBetween, isDate } from './dates'
import { formatRange, formatWeekday, weeklyLabel } from './format'
import { holidaysOn } from './holidays'
import { renewalsOf } from './renewal'
import { fill, locale, t } from './i18n'
import type { Subscription } from './subscriptions'
import type { Deadline, DeadlineInput, HistoryEntry, Theme } from './types'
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

// Day numbers (days since 1970-01-01): a month's entries take thousands of date steps, and whole
// numbers spare parsing a date text at each one.
const DAY_MS = 86_400_000

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n)
}

/** Day number of day d of month m0 (0 = January) of year y. */
function ymdNumber(y: number, m0: number, d: number): number {
  if (y >= 100) return Math.round(Date.UTC(y, m0, d) / DAY_MS)
  const t = new Date(0)
  t.setUTCFullYear(y, m0, d)
  return Math.round(t.getTime() / DAY_MS)
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]

function monthDays(y: number, m0: number): number {
  if (m0 !== 1) return MONTH_DAYS[m0] ?? 31
  return y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0) ? 29 : 28
}

/** Day number of a date written YYYY-MM-DD. */
export function dayNumber(date: string): number {
  return ymdNumber(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)))
}

/** Date text of a day number. */
export function dayText(n: number): string {
  const t = new Date(n * DAY_MS)
  return `${String(t.getUTCFullYear()).padStart(4, '0')}-${pad2(t.getUTCMonth() + 1)}-${pad2(t.getUTCDate())}`
}

interface Occ {
  n: number
  start: number
  end: number
}

function createdDay(item: Deadline): number {
  return dayNumber(/^\d{4}-\d{2}-\d{2}/.test(item.createdAt ?? '') ? item.createdAt.slice(0, 10) : item.dueDate)
}

/** An item whose dates can be read: a household member's file may hold one that cannot. */
function readable(item: { dueDate: string; endDate: string | null }): boolean {
  return isDate(item.dueDate) && (item.endDate === null || isDate(item.endDate))
}

/** Occurrences as day numbers; each walk starts at the first step that can reach the range. */
function occurrenceDays(item: Deadline, from: number, to: number, today: string): Occ[] {
  const out: Occ[] = []
  if (!readable(item)) return out
  const due = dayNumber(item.dueDate)
  const length = dayNumber(lastDay(item)) - due
  const w = item.repeatWeeks
  if (w && w > 0) {
    const period = 7 * w
    // Back: steps 1.. while the occurrence ends in the range and not before the creation day.
    const floor = Math.max(from, createdDay(item))
    const lastBack = Math.min(BACK_STEPS, Math.floor((due + length - floor) / period))
    for (let k = Math.max(1, Math.ceil((due - to) / period)); k <= lastBack; k++) out.push({ n: -k, start: due - k * period, end: due - k * period + length })
    for (let k = Math.max(0, Math.ceil((from - length - due) / period)); k < FORWARD_STEPS; k++) {
      const start = due + k * period
      if (start > to) break
      out.push({ n: k, start, end: start + length })
    }
    return out
  }
  if (due + length >= from && due <= to) out.push({ n: 0, start: due, end: due + length })
  const m = item.recurrenceMonths
  if (!m || m <= 0) return out
  // Renewals as completing will give them, none on or before today.
  const { first, renewal } = renewalsOf(item, today)
  if (first === null) return out
  // Start at or before the first renewal that can end in the range: clamped days only move back.
  const earliest = dayText(from - length)
  const monthsAhead = (Number(earliest.slice(0, 4)) - Number(first.slice(0, 4))) * 12 + (Number(earliest.slice(5, 7)) - Number(first.slice(5, 7)))
  for (let k = Math.max(1, Math.floor(monthsAhead / m)); k < RENEWALS; k++) {
    const date = renewal(k)
    if (date === null) break
    const start = dayNumber(date)
    if (start > to) break
    if (start + length >= from) out.push({ n: k, start, end: start + length })
  }
  return out
}

/** Occurrences of one item that touch the days from..to, renewals as seen on `today`. */
export function occurrences(item: Deadline, from: string, to: string, today: string): Occurrence[] {
  return occurrenceDays(item, dayNumber(from), dayNumber(to), today).map((o) => ({ n: o.n, start: dayText(o.start), end: dayText(o.end) }))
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
  /** An event of a subscribed or imported calendar: read-only. */
  external: ExternalRef | null
}

/** One occurrence of another calendar's event, as `calendar_occurrences` answers it. */
export interface ExternalEvent {
  subscriptionId: number | string
  uid: string
  title: string
  date: string
  time: string | null
  endDate: string | null
  endTime: string | null
  location: string | null
  description: string | null
}

export interface ExternalRef {
  event: ExternalEvent
  /** Name of the calendar it comes from, when the list of calendars names it. */
  calendar: string | null
}

export const EXTERNAL_ICON = 'CalendarDays'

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
  /** Other calendars' occurrences fetched for (at least) the days asked. */
  external?: readonly ExternalEvent[]
  subscriptions?: readonly Subscription[]
}

/** The kind an event of another calendar becomes when the user asks to be reminded of it. */
export const REMINDED_KIND = 'evenement'

/** The user's own item made of another calendar's event: its title, day and time, the kind's usual reminders. */
export function reminderInput(ev: ExternalEvent): DeadlineInput {
  const kind = kindOf(REMINDED_KIND)
  return {
    kind: kind.id,
    title: ev.title.trim() || t(kind.label),
    category: kind.category,
    dueDate: ev.date,
    dueTime: ev.time && /^\d{2}:\d{2}/.test(ev.time) ? ev.time.slice(0, 5) : null,
    checklist: [],
    startDate: null,
    recurrenceMonths: null,
    renewFrom: null,
    endDate: null,
    repeatWeeks: null,
    theme: null,
    reminders: [...kind.reminders],
    hint: null,
    notes: null,
    amount: null,
    photo: null,
  }
}

/** Calendars by id, the id written as text whatever its type. */
export function subscriptionMap(subs: readonly Subscription[] | undefined): Map<string, Subscription> {
  return new Map((subs ?? []).map((x) => [String(x.id), x]))
}

/** The theme key of another calendar's event: its calendar's theme when that theme exists. */
export function externalThemeKey(ev: ExternalEvent, subs: ReadonlyMap<string, Subscription>, themeMap: ReadonlyMap<string, Theme>): string {
  return themeKeyOf({ theme: subs.get(String(ev.subscriptionId))?.themeId ?? null }, themeMap)
}

/** First and last day numbers of an event, or null when its dates cannot be read. */
function externalDays(ev: ExternalEvent): { start: number; end: number } | null {
  if (!isDate(ev.date)) return null
  const start = dayNumber(ev.date)
  const end = ev.endDate && isDate(ev.endDate) ? dayNumber(ev.endDate) : start
  return { start, end: Math.max(start, end) }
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
  const fromN = dayNumber(from)
  const toN = dayNumber(to)
  const todayN = dayNumber(ctx.today)
  // The range's day texts, made once.
  const texts: string[] = []
  for (let n = fromN; n <= toN; n++) texts.push(dayText(n))
  for (const item of ctx.items) {
    const themeKey = themeKeyOf(item, themeMap)
    if (!passes(themeKey, ctx.filter)) continue
    const theme = themeKey === NO_THEME ? null : (themeMap.get(themeKey) ?? null)
    const icon = theme?.icon ?? kindOf(item.kind).icon
    const agenda = isAgenda(item)
    const weekly = !!item.repeatWeeks && item.repeatWeeks > 0
    const weeklyNote = weekly ? weeklyLabel(item.repeatWeeks ?? 1) : null
    for (const occ of occurrenceDays(item, fromN, toN, ctx.today)) {
      const length = occ.end - occ.start + 1
      const multi = length > 1
      const sort: EntrySort = agenda || occ.n === 0 ? 'echeance' : 'prevision'
      const occKey = `${item.id}:${occ.n}`
      const first = Math.max(occ.start, fromN)
      const last = Math.min(occ.end, toN)
      const startText = multi ? dayText(occ.start) : ''
      const endText = multi ? dayText(occ.end) : ''
      const range = multi ? formatRange(startText, endText, ctx.today) : ''
      for (let n = first; n <= last; n++) {
        const day = texts[n - fromN] ?? dayText(n)
        const i = n - occ.start
        const tone: EntryTone = !agenda && occ.n === 0 ? TONES[classify(n - todayN)] : 'calm'
        push({
          key: `${occKey}:${day}`,
          occKey,
          date: day,
          time: !multi || n === occ.start || n === occ.end ? item.dueTime : null,
          title: item.title,
          icon,
          sort,
          tone,
          color: theme?.color ?? null,
          themeName: theme?.name ?? null,
          themeKey,
          note: multi ? `${fill(dayOf, { i: i + 1, n: length })} · ${range}` : weeklyNote,
          span: multi ? { first: startText, last: endText, index: i, length } : null,
          other: item.kind === 'garde-autre',
          weekly,
          source: item,
          external: null,
        })
      }
    }
  }
  if (ctx.external?.length) {
    const subs = subscriptionMap(ctx.subscriptions)
    for (const ev of ctx.external) {
      const days = externalDays(ev)
      if (!days || days.end < fromN || days.start > toN) continue
      const themeKey = externalThemeKey(ev, subs, themeMap)
      if (!passes(themeKey, ctx.filter)) continue
      const theme = themeKey === NO_THEME ? null : (themeMap.get(themeKey) ?? null)
      const calendar = subs.get(String(ev.subscriptionId))?.name ?? null
      const length = days.end - days.start + 1
      const multi = length > 1
      const occKey = `x${ev.subscriptionId}:${ev.uid}:${ev.date}:${ev.time ?? ''}`
      const startText = dayText(days.start)
      const endText = dayText(days.end)
      const range = multi ? formatRange(startText, endText, ctx.today) : ''
      const external = { event: ev, calendar }
      for (let n = Math.max(days.start, fromN); n <= Math.min(days.end, toN); n++) {
        const day = texts[n - fromN] ?? dayText(n)
        push({
          key: `${occKey}:${day}`,
          occKey,
          date: day,
          time: n === days.start ? ev.time : n === days.end ? ev.endTime : null,
          title: ev.title,
          icon: theme?.icon ?? EXTERNAL_ICON,
          sort: 'echeance',
          tone: 'calm',
          color: theme?.color ?? null,
          themeName: theme?.name ?? null,
          themeKey,
          note: multi ? `${fill(dayOf, { i: n - days.start + 1, n: length })} · ${range}` : null,
          span: multi ? { first: startText, last: endText, index: n - days.start, length } : null,
          other: false,
          weekly: false,
          source: null,
          external,
        })
      }
    }
  }
  if (ctx.withHistory !== false && passes(NO_THEME, ctx.filter)) {
    for (const h of ctx.history) {
      if (h.dueDate < from || h.dueDate > to || !isDate(h.dueDate)) continue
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
        external: null,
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
  /** Tooltip: title and range of the occurrence. */
  tip: string
}

export interface GridDay {
  date: string
  inMonth: boolean
  /** Holiday names, translated, joined with " · "; empty on other days. */
  holiday: string
  /** Accessible name of the cell: the weekday and date, and the holiday. */
  label: string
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
  const startN = dayNumber(start)
  const byDay = buildEntries(ctx, start, dayText(startN + 41))
  const spans = new Map<string, { occKey: string; first: string; last: string }>()
  for (const list of byDay.values()) for (const e of list) if (e.span && !spans.has(e.occKey)) spans.set(e.occKey, { occKey: e.occKey, first: e.span.first, last: e.span.last })
  const lanes = assignLanes([...spans.values()])
  const ym = month.slice(0, 7)
  // One tooltip per occurrence, shared by its days.
  const tips = new Map<string, string>()
  const tipOf = (e: CalEntry): string => {
    const tip = `${e.title} · ${formatRange(e.span!.first, e.span!.last, ctx.today)}`
    tips.set(e.occKey, tip)
    return tip
  }
  const days: GridDay[] = []
  for (let row = 0; row < 6; row++) {
    const rowDays: GridDay[] = []
    let slots = 0
    const rowStartN = startN + row * 7
    const rowEnd = dayText(rowStartN + 6)
    const cells: Array<Array<BandCell>> = []
    for (let col = 0; col < 7; col++) {
      const date = dayText(rowStartN + col)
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
          labelDays: startsHere ? dayNumber(runEnd) - (rowStartN + col) + 1 : 0,
          joinLeft: date !== e.span.first && col !== 0,
          joinRight: date !== e.span.last && col !== 6,
          tip: tips.get(e.occKey) ?? tipOf(e),
        })
        slots = Math.max(slots, lane + 1)
      }
      cells.push(bands)
      const shown = singles.slice(0, VISIBLE_SINGLES)
      const over = singles.length + hidden
      const holiday = holidaysOn(date)
        .map((n) => t(n))
        .join(' · ')
      const weekdayDate = formatWeekday(date)
      rowDays.push({
        date,
        inMonth: date.slice(0, 7) === ym,
        holiday,
        label: holiday ? `${weekdayDate} · ${holiday}` : weekdayDate,
        bands: [],
        singles: shown,
        more: over > VISIBLE_SINGLES ? over - shown.length : 0,
        entries,
      })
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
    if (!passes(key, ctx.filter) || !readable(item)) continue
    const theme = themeMap.get(key)
    const score = matchScore(query, theme ? `${item.title} ${theme.name}` : item.title)
    if (score === null) continue
    hits.push({ key: `d${item.id}`, title: item.title, icon: theme?.icon ?? kindOf(item.kind).icon, date: item.dueDate, time: item.dueTime, done: false, score, distance: daysBetween(ctx.today, item.dueDate) })
  }
  if (passes(NO_THEME, ctx.filter)) {
    for (const h of ctx.history) {
      const score = matchScore(query, h.title)
      if (score === null || !isDate(h.dueDate)) continue
      hits.push({ key: `h${h.id}`, title: h.title, icon: kindOf(h.kind).icon, date: h.dueDate, time: null, done: true, score, distance: daysBetween(ctx.today, h.dueDate) })
    }
  }
  // Another calendar's event once, at its occurrence nearest to today (a future one on a tie).
  const subs = subscriptionMap(ctx.subscriptions)
  const nearest = new Map<string, SearchHit>()
  for (const ev of ctx.external ?? []) {
    const key = externalThemeKey(ev, subs, themeMap)
    if (!passes(key, ctx.filter) || !externalDays(ev)) continue
    const theme = themeMap.get(key)
    const calendar = subs.get(String(ev.subscriptionId))?.name
    const score = matchScore(query, [ev.title, theme?.name, calendar].filter(Boolean).join(' '))
    if (score === null) continue
    const distance = daysBetween(ctx.today, ev.date)
    const id = `x${ev.subscriptionId}:${ev.uid}`
    const known = nearest.get(id)
    if (known && (Math.abs(known.distance) < Math.abs(distance) || (Math.abs(known.distance) === Math.abs(distance) && known.distance >= 0))) continue
    nearest.set(id, { key: id, title: ev.title, icon: theme?.icon ?? EXTERNAL_ICON, date: ev.date, time: ev.time, done: false, score, distance })
  }
  hits.push(...nearest.values())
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
  /** Holiday names, translated, joined with " · "; empty on other days. */
  holiday: string
  entries: CalEntry[]
}

export const PLANNING_DAYS = 56

/** The days from..to of the next eight weeks. */
export function planningRange(today: string): { from: string; to: string } {
  return { from: today, to: addDays(today, PLANNING_DAYS - 1) }
}

/** The next eight weeks: every occurrence once, on its first day inside the range; holidays too. */
export function planning(ctx: BuildContext): PlanningDay[] {
  const { from, to } = planningRange(ctx.today)
  const byDay = buildEntries({ ...ctx, withHistory: false }, from, to)
  const seen = new Set<string>()
  const out: PlanningDay[] = []
  for (let n = dayNumber(from), last = dayNumber(to); n <= last; n++) {
    const date = dayText(n)
    const entries = (byDay.get(date) ?? []).filter((e) => {
      if (seen.has(e.occKey)) return false
      seen.add(e.occKey)
      return true
    })
    const holiday = holidaysOn(date)
      .map((h) => t(h))
      .join(' · ')
    if (entries.length || holiday) out.push({ date, holiday, entries })
  }
  return out
}

export function monthCountLabel(n: number): string {
  if (n === 0) return t('Rien de prévu ce mois-ci.')
  return n === 1 ? t('1 événement ce mois-ci.') : t('{n} événements ce mois-ci.', { n })
}
