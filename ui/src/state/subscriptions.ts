// Calendars that come in: subscribed by their address (a school's, a club's) or imported from a
// .ics file. The core reads and keeps them; this store holds the list the settings card shows.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { call } from './call'

/** One calendar as the core describes it. `url` is null for an imported file. */
export interface Subscription {
  id: number
  name: string
  url: string | null
  themeId: string
  eventCount: number
  lastRead: string | null
  error: string | null
}

export const SUBSCRIPTION_NAME_MAX = 60
/** The core refuses a larger calendar; a file is checked before it is read. */
export const LARGEST_CALENDAR = 10 * 1024 * 1024

/** Whether the text looks like an address the core reads (it has the last word). */
export function looksLikeCalendarAddress(text: string): boolean {
  return /^(https?|webcals?):\/\/([^\s/?#@]+@)?[^\s/?#@:]+(:\d+)?([/?#]\S*)?$/i.test(text.trim())
}

/** A name to offer for an address: its host without "www.", as a phone shows it. */
export function nameFromAddress(text: string): string {
  const m = /^[a-z]+:\/\/(?:[^@/?#]*@)?([^/:?#]+)/i.exec(text.trim())
  return m?.[1] ? m[1].replace(/^www\./i, '') : ''
}

/** A name to offer for a file: its name without the .ics ending. */
export function nameFromFile(fileName: string): string {
  return fileName.replace(/\.(ics|ical|ifb|icalendar)$/i, '').trim()
}

/** The list as shown: by name, then by id (the core's order, kept for inserts). */
export function sortedSubscriptions(list: readonly Subscription[]): Subscription[] {
  return [...list].sort((a, b) => a.name.localeCompare(b.name, 'fr', { sensitivity: 'base' }) || a.id - b.id)
}

export const useSubscriptions = defineStore('subscriptions', () => {
  const list = ref<Subscription[]>([])
  /** Calendars being read again, by id. */
  const reading = ref<number[]>([])

  async function load(): Promise<void> {
    try {
      list.value = sortedSubscriptions(await call<Subscription[]>('calendar_subscriptions'))
    } catch {
      list.value = []
    }
  }

  function put(item: Subscription): void {
    list.value = sortedSubscriptions([...list.value.filter((x) => x.id !== item.id), item])
  }

  async function subscribe(url: string, name: string, themeId: string): Promise<Subscription> {
    const made = await call<Subscription>('calendar_subscribe', { url: url.trim(), name: name.trim(), themeId })
    put(made)
    return made
  }

  async function importFile(text: string, name: string, themeId: string): Promise<Subscription> {
    const made = await call<Subscription>('calendar_import', { text, name: name.trim(), themeId })
    put(made)
    return made
  }

  async function refresh(id: number | null): Promise<void> {
    reading.value = id === null ? list.value.map((x) => x.id) : [...reading.value, id]
    try {
      list.value = sortedSubscriptions(await call<Subscription[]>('calendar_refresh', { id }))
    } finally {
      reading.value = id === null ? [] : reading.value.filter((x) => x !== id)
    }
  }

  async function remove(id: number): Promise<void> {
    await call('calendar_unsubscribe', { id })
    list.value = list.value.filter((x) => x.id !== id)
  }

  return { list, reading, load, subscribe, importFile, refresh, remove }
})
