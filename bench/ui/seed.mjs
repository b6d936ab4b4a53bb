// The interface benches' household: a devbridge on the benches' day, past the first run, with items
// saved a few at a time and their number checked. The list bench and the agenda benches seed here.
import { must, startBridge } from '../../ui/tests/browser/helpers.mjs'

/** The benches' day: every bench and its A/B comparison start their devbridge on it. */
export const CLOCK = '2026-03-10T09:00:00'

function pad(n) {
  return String(n).padStart(2, '0')
}

/** The date `offset` days from the benches' day. */
export function benchDay(offset) {
  const d = new Date(2026, 2, 10 + offset)
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

/** A devbridge on a fresh folder on the benches' day. */
export function benchBridge() {
  return startBridge({ clock: CLOCK })
}

/** Seeds a devbridge started on a fresh folder: the settings, then `count` items made by `input(i)`. */
export async function seedItems(bridge, count, input, settings = {}) {
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  // The sharing prompt would come up over the page midway through the runs.
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  for (const [key, value] of Object.entries(settings)) await must(bridge, 'set_setting', { key, value })
  // A few saves in flight at once: the devbridge answers one request at a time, and a crowd of
  // waiting connections overflows its queue.
  let next = 0
  const saver = async () => {
    while (next < count) await must(bridge, 'save_deadline', { input: input(next++) })
  }
  await Promise.all(Array.from({ length: 4 }, saver))
  const seeded = (await must(bridge, 'get_snapshot')).deadlines.length
  if (seeded !== count) throw new Error(`seeded ${seeded} items, not ${count}`)
  return bridge
}
