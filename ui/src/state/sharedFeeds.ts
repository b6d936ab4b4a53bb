// Calendars of chosen themes shared with someone else (the other parent, grandparents, a nanny).
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { call } from './call'
import type { SharedFeed } from './types'

export const SHARED_NAME_MAX = 60

/** The name a custody calendar gets: for the other parent when named, else the theme's. */
export function custodyFeedName(otherParent: string, themeName: string, forName: (name: string) => string): string {
  const other = otherParent.trim()
  return other === '' ? themeName : forName(other)
}

export const useSharedFeeds = defineStore('sharedFeeds', () => {
  const feeds = ref<SharedFeed[]>([])
  /** The feed to show first (and open) when the settings page comes: set by the custody planner. */
  const opened = ref<number | null>(null)

  async function load(): Promise<void> {
    try {
      feeds.value = await call<SharedFeed[]>('shared_feeds')
    } catch {
      feeds.value = []
    }
  }

  function put(feed: SharedFeed): void {
    const at = feeds.value.findIndex((x) => x.id === feed.id)
    feeds.value = at < 0 ? [...feeds.value, feed] : feeds.value.map((x) => (x.id === feed.id ? feed : x))
  }

  async function create(name: string, themeIds: string[]): Promise<SharedFeed> {
    const feed = await call<SharedFeed>('shared_feed_create', { name, themeIds })
    put(feed)
    return feed
  }

  async function update(id: number, name: string, themeIds: string[]): Promise<SharedFeed> {
    const feed = await call<SharedFeed>('shared_feed_update', { id, name, themeIds })
    put(feed)
    return feed
  }

  async function remove(id: number): Promise<void> {
    await call('shared_feed_delete', { id })
    feeds.value = feeds.value.filter((x) => x.id !== id)
  }

  /** The feed that shares this theme, created under `name` when there is none. */
  async function openFor(themeId: string, name: string): Promise<SharedFeed> {
    await load()
    const found = feeds.value.find((x) => x.themeIds.includes(themeId)) ?? (await create(name, [themeId]))
    opened.value = found.id
    return found
  }

  return { feeds, opened, load, create, update, remove, openFor }
})
