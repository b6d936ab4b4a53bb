// The agenda page's state: view and filter kept in settings, month, day and search for the visit,
// and the events of other calendars for the weeks it shows.
import { defineStore } from 'pinia'
import { computed, markRaw, ref, shallowRef, watch, type ShallowRef } from 'vue'
import { listenNative } from './bridge'
import { call } from './call'
import { addDays, addMonths, isDate } from './dates'
import {
  buildEntries,
  countOccurrences,
  effectiveFilter,
  gridStart,
  monthGrid,
  NO_THEME,
  parseFilter,
  planning,
  searchAgenda,
  themeKeyOf,
  externalThemeKey,
  planningRange,
  subscriptionMap,
  type AgendaView,
  type BuildContext,
  type CalEntry,
  type ExternalEvent,
} from './agenda'
import type { Subscription } from './subscriptions'
import { useRemdex } from './remdex'
import { useThemes } from './themes'

export function monthOf(day: string): string {
  return `${day.slice(0, 7)}-01`
}

const text = (v: unknown): v is string => typeof v === 'string'
const textOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string'
const anId = (v: unknown): v is number | string => typeof v === 'number' || typeof v === 'string'

/** The occurrences of an answer that have what the page draws; anything else is left out. */
export function readOccurrences(answer: unknown): ExternalEvent[] {
  if (!Array.isArray(answer)) return []
  return answer.filter((o): o is ExternalEvent => {
    if (!o || typeof o !== 'object') return false
    const e = o as Record<string, unknown>
    return anId(e.subscriptionId) && text(e.uid) && text(e.title) && isDate(e.date) && textOrNull(e.time ?? null) && textOrNull(e.endDate ?? null)
  }).map((e) => ({ ...e, time: e.time ?? null, endDate: e.endDate ?? null, endTime: e.endTime ?? null, location: e.location ?? null, description: e.description ?? null }))
}

/** Other calendars' events of the days from..to; none when the core cannot say (an older core, the preview). */
export async function occurrencesBetween(from: string, to: string): Promise<ExternalEvent[]> {
  try {
    return readOccurrences(await call('calendar_occurrences', { from, to }))
  } catch {
    return []
  }
}

/** The calendars followed; none when the core cannot say. */
export async function subscriptionList(): Promise<Subscription[]> {
  try {
    const answer = await call('calendar_subscriptions')
    return Array.isArray(answer) ? answer.filter((s): s is Subscription => !!s && typeof s === 'object' && anId((s as Subscription).id) && text((s as Subscription).name)) : []
  } catch {
    return []
  }
}

export const useAgenda = defineStore('agenda', () => {
  const remdex = useRemdex()
  const themes = useThemes()

  const view = ref<AgendaView>('mois')
  const filter = ref<string[]>([])
  const month = ref('')
  const day = ref('')
  const search = ref('')
  /** The day that glows after a search jump, with a counter so a second jump replays it. */
  const glow = ref<{ day: string; n: number } | null>(null)

  /** Opening the page: view and filter from the settings, month and day back to today. */
  function open(): void {
    view.value = remdex.settings.agenda_view === 'planning' ? 'planning' : 'mois'
    // The same filter keeps its list: a new one, even equal, would have the month's entries and
    // lanes built again although nothing they come from changed since the last visit.
    const saved = parseFilter(remdex.settings.agenda_filter)
    if (saved.length !== filter.value.length || saved.some((id, i) => id !== filter.value[i])) filter.value = saved
    month.value = monthOf(remdex.today)
    day.value = remdex.today
    search.value = ''
    glow.value = null
    opened.value = true
  }

  // Other calendars: the events of the weeks the grid shows, of the planning's weeks and of the
  // search's years, each asked when its days change and again after `data-changed`.
  const subscriptions = shallowRef<Subscription[]>([])
  const gridExternal = shallowRef<ExternalEvent[]>([])
  const planExternal = shallowRef<ExternalEvent[]>([])
  const searchExternal = shallowRef<ExternalEvent[]>([])
  const generation = ref(0)
  let subsAsked = -1

  /** Asks one range; the latest question wins, and an empty answer after an empty list changes nothing. */
  function loader(target: ShallowRef<ExternalEvent[]>): (from: string, to: string) => void {
    let asked = ''
    return (from, to) => {
      const key = `${generation.value}|${from}|${to}`
      if (key === asked) return
      asked = key
      void occurrencesBetween(from, to).then((list) => {
        if (asked !== key || (list.length === 0 && target.value.length === 0)) return
        target.value = markRaw(list)
      })
    }
  }
  const loadGrid = loader(gridExternal)
  const loadPlan = loader(planExternal)
  const loadSearch = loader(searchExternal)
  const opened = ref(false)

  function loadSubscriptions(): void {
    if (subsAsked === generation.value) return
    const gen = (subsAsked = generation.value)
    void subscriptionList().then((list) => {
      if (gen !== generation.value || (list.length === 0 && subscriptions.value.length === 0)) return
      subscriptions.value = markRaw(list)
    })
  }
  /** The search looks a year back and a year ahead (the core answers at most two years at once). */
  const SEARCH_BACK = 365
  const SEARCH_AHEAD = 366
  function loadShown(): void {
    if (!opened.value) return
    loadSubscriptions()
    if (view.value === 'mois') loadGrid(gridStart(month.value), addDays(gridStart(month.value), 41))
    else {
      const r = planningRange(remdex.today)
      loadPlan(r.from, r.to)
    }
    if (search.value.trim() !== '') loadSearch(addDays(remdex.today, -SEARCH_BACK), addDays(remdex.today, SEARCH_AHEAD))
  }
  watch(() => [opened.value, view.value, month.value, remdex.today, search.value.trim() !== '', generation.value] as const, loadShown)
  listenNative('data-changed', () => generation.value++)

  const effective = computed(() => effectiveFilter(filter.value, themes.themes))
  const base = computed(() => ({
    items: remdex.agendaItems,
    history: remdex.history,
    themes: themes.themes,
    filter: effective.value,
    today: remdex.today,
    subscriptions: subscriptions.value,
  }))
  const context = computed<BuildContext>(() => ({ ...base.value, external: gridExternal.value }))

  // Results are left raw: thousands of entries read through reactive proxies cost more than building them.
  const grid = computed(() => markRaw(monthGrid(context.value, month.value)))
  const gridEnd = computed(() => addDays(gridStart(month.value), 41))

  /** Entries of the selected day: the grid's, or built for that day alone outside it. */
  const dayEntries = computed<CalEntry[]>(() => {
    const d = day.value
    if (d >= gridStart(month.value) && d <= gridEnd.value) return markRaw(grid.value.byDay.get(d) ?? [])
    return markRaw(buildEntries(context.value, d, d).get(d) ?? [])
  })

  const monthCount = computed(() => countOccurrences(grid.value.byDay, month.value).get('') ?? 0)

  // Chip counts ignore the filter: every theme's occurrences this month. Without a filter the
  // grid's entries are those (history is not counted).
  const unfiltered = computed(() =>
    effective.value.length === 0 ? grid.value.byDay : markRaw(buildEntries({ ...context.value, filter: [], withHistory: false }, gridStart(month.value), gridEnd.value)),
  )
  const chipCounts = computed(() => markRaw(countOccurrences(unfiltered.value, month.value, (e) => e.themeKey)))
  const themeMap = computed(() => new Map(themes.themes.map((x) => [x.id, x])))
  const hasUnthemed = computed(() => {
    if (themes.themes.length === 0) return false
    if (remdex.agendaItems.some((i) => themeKeyOf(i, themeMap.value) === NO_THEME)) return true
    const subs = subscriptionMap(subscriptions.value)
    return gridExternal.value.some((e) => externalThemeKey(e, subs, themeMap.value) === NO_THEME)
  })

  const plan = computed(() => markRaw(planning({ ...base.value, external: planExternal.value })))
  const hits = computed(() => markRaw(searchAgenda(search.value, { ...base.value, external: searchExternal.value })))

  /** An entry of the grid, the day panel or the planning by its key. */
  function entryOf(day: string, key: string): CalEntry | null {
    const inGrid = grid.value.byDay.get(day)?.find((e) => e.key === key)
    return inGrid ?? dayEntries.value.find((e) => e.key === key) ?? plan.value.find((d) => d.date === day)?.entries.find((e) => e.key === key) ?? null
  }

  async function setView(v: AgendaView): Promise<void> {
    view.value = v
    await remdex.setSetting('agenda_view', v)
  }

  async function writeFilter(list: string[]): Promise<void> {
    filter.value = list
    await remdex.setSetting('agenda_filter', JSON.stringify(list))
  }

  function toggle(id: string): Promise<void> {
    const list = effective.value
    return writeFilter(list.includes(id) ? list.filter((x) => x !== id) : [...list, id])
  }

  function clearFilter(): Promise<void> {
    return writeFilter([])
  }

  function shiftMonth(n: number): void {
    month.value = addMonths(month.value, n)
  }

  function goToday(): void {
    month.value = monthOf(remdex.today)
    day.value = remdex.today
  }

  /** Picking a month: the selected day moves to its first day when it was outside. */
  function pickMonth(first: string): void {
    month.value = first
    if (monthOf(day.value) !== first) day.value = first
  }

  function select(d: string): void {
    day.value = d
    if (monthOf(d) !== month.value) month.value = monthOf(d)
  }

  let glowCount = 0
  /** A search result: month view, its month, its day, glowing. */
  function jump(d: string): void {
    if (view.value !== 'mois') void setView('mois')
    select(d)
    glow.value = { day: d, n: ++glowCount }
  }

  return {
    view,
    filter,
    month,
    day,
    search,
    glow,
    effective,
    grid,
    dayEntries,
    monthCount,
    chipCounts,
    hasUnthemed,
    plan,
    hits,
    open,
    setView,
    toggle,
    clearFilter,
    shiftMonth,
    goToday,
    pickMonth,
    select,
    jump,
    subscriptions,
    entryOf,
  }
})
