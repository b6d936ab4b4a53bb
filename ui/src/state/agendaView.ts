// The agenda page's state: view and filter kept in settings, month, day and search for the visit.
import { defineStore } from 'pinia'
import { computed, markRaw, ref } from 'vue'
import { addDays, addMonths } from './dates'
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
  type AgendaView,
  type BuildContext,
  type CalEntry,
} from './agenda'
import { useRemdex } from './remdex'
import { useThemes } from './themes'

export function monthOf(day: string): string {
  return `${day.slice(0, 7)}-01`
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
  }

  const effective = computed(() => effectiveFilter(filter.value, themes.themes))
  const context = computed<BuildContext>(() => ({
    items: remdex.agendaItems,
    history: remdex.history,
    themes: themes.themes,
    filter: effective.value,
    today: remdex.today,
  }))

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
  const hasUnthemed = computed(() => themes.themes.length > 0 && remdex.agendaItems.some((i) => themeKeyOf(i, themeMap.value) === NO_THEME))

  const plan = computed(() => markRaw(planning(context.value)))
  const hits = computed(() => markRaw(searchAgenda(search.value, context.value)))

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
  }
})
