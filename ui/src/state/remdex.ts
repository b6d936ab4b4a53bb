// The shared store: the last snapshot of the native data and the lists every page reads.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { call } from './call'
import { daysLeft } from './dates'
import { takeFirstSnapshot } from './firstSnapshot'
import type { Deadline, DeadlineInput, HistoryEntry, Snapshot, Step } from './types'
import { isAgenda, lastDay } from './types'

export const useRemdex = defineStore('remdex', () => {
  const deadlines = shallowRef<Deadline[]>([])
  const history = shallowRef<HistoryEntry[]>([])
  const settings = ref<Record<string, string>>({})
  const today = ref('')
  const platform = ref('')
  const loaded = ref(false)

  const agendaItems = computed(() =>
    deadlines.value
      .filter((d) => d.status === 'active')
      .sort((a, b) => (a.dueDate < b.dueDate ? -1 : a.dueDate > b.dueDate ? 1 : 0)),
  )
  const active = computed(() => agendaItems.value.filter((d) => !isAgenda(d) || lastDay(d) >= today.value))
  const tasks = computed(() => active.value.filter((d) => !isAgenda(d)))
  const done = computed(() => deadlines.value.filter((d) => d.status === 'done'))
  const overdue = computed(() => tasks.value.filter((d) => daysLeft(d.dueDate, today.value) < 0))
  const urgent = computed(() => tasks.value.filter((d) => daysLeft(d.dueDate, today.value) <= 7))
  const within30 = computed(() =>
    tasks.value.filter((d) => {
      const n = daysLeft(d.dueDate, today.value)
      return n >= 0 && n <= 30
    }),
  )
  const next = computed<Deadline | null>(() => tasks.value[0] ?? null)
  const userName = computed(() => settings.value.user_name ?? '')

  // Writes that change the store in place; a snapshot asked for before one of them ended may
  // predate it, so it is asked for again rather than put back over the newer state.
  let localWrites = 0

  async function load(): Promise<void> {
    let seen: number
    let snap: Snapshot
    // The page's first script may have asked already.
    let early = takeFirstSnapshot()
    do {
      seen = localWrites
      snap = await (early ?? call<Snapshot>('get_snapshot'))
      early = null
    } while (seen !== localWrites)
    deadlines.value = snap.deadlines
    history.value = snap.history
    settings.value = { ...snap.settings }
    today.value = snap.today
    platform.value = snap.platform
    loaded.value = true
  }

  async function save(input: DeadlineInput): Promise<Deadline> {
    const saved = await call<Deadline>('save_deadline', { input })
    await load()
    return saved
  }

  async function remove(id: number): Promise<void> {
    await call('delete_deadline', { id })
    await load()
  }

  async function complete(id: number): Promise<Deadline> {
    const after = await call<Deadline>('complete_deadline', { id })
    await load()
    return after
  }

  async function reactivate(id: number): Promise<void> {
    await call('reactivate_deadline', { id })
    await load()
  }

  async function setSetting(key: string, value: string): Promise<void> {
    await call('set_setting', { key, value })
    localWrites++
    settings.value = { ...settings.value, [key]: value }
  }

  async function getPhoto(id: number): Promise<string | null> {
    return (await call<string | null>('get_photo', { id })) ?? null
  }

  async function setChecklist(id: number, steps: Step[]): Promise<Deadline> {
    const updated = await call<Deadline>('set_checklist', { id, steps })
    localWrites++
    deadlines.value = deadlines.value.map((d) => (d.id === id ? updated : d))
    return updated
  }

  return {
    deadlines,
    history,
    settings,
    today,
    platform,
    loaded,
    agendaItems,
    active,
    tasks,
    done,
    overdue,
    urgent,
    within30,
    next,
    userName,
    load,
    save,
    remove,
    complete,
    reactivate,
    setSetting,
    getPhoto,
    setChecklist,
  }
})
