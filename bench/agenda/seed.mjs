// The bench's household: 300 active items, 40 of them weekly series and 60 renewing deadlines.
import { must, startBridge } from '../../ui/tests/browser/helpers.mjs'

export const THEMES = [
  { id: 'garde-b1', name: 'Garde', color: '#7fc8a9', icon: 'Users' },
  { id: 'sport-b2', name: 'Sport', color: '#8aa9e6', icon: 'Dumbbell' },
  { id: 'ecole-b3', name: 'École', color: '#f0b37e', icon: 'School' },
]

function pad(n) {
  return String(n).padStart(2, '0')
}
function day(offset) {
  const d = new Date(2026, 2, 10 + offset)
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

function input(i) {
  if (i < 40) {
    // Weekly series: custody weeks, week-ends and single days, some of them multi-day.
    const start = (i * 3) % 14
    const len = [0, 2, 6, 0][i % 4]
    return { kind: 'garde', title: `Série ${i}`, category: 'agenda', dueDate: day(start), endDate: len ? day(start + len) : null, repeatWeeks: 1 + (i % 4), theme: THEMES[i % 3].id, reminders: [1], dueTime: i % 2 ? '17:00' : null }
  }
  if (i < 100) return { kind: 'autre', title: `Renouvellement ${i}`, category: 'vehicule', dueDate: day(((i * 11) % 360) - 30), recurrenceMonths: [1, 3, 6, 12][i % 4], reminders: [7] }
  const offset = ((i * 37) % 500) - 60
  const multi = i % 9 === 0
  return { kind: 'autre', title: `Entrée ${i}`, category: i % 2 ? 'agenda' : 'maison', dueDate: day(offset), endDate: multi ? day(offset + 3) : null, theme: i % 5 === 0 ? THEMES[i % 3].id : null, reminders: [7], dueTime: i % 3 ? '09:30' : null }
}

/** The bench's day: every bench and its A/B comparison start their devbridge on it. */
export const CLOCK = '2026-03-10T09:00:00'

/** A devbridge on a fresh folder, seeded and checked. */
export async function seededBridge() {
  return seed(await startBridge({ clock: CLOCK }))
}

/** Seeds a devbridge started on a fresh folder, and checks it holds the 300 items. */
export async function seed(bridge) {
  await must(bridge, 'set_setting', { key: 'onboarded', value: '1' })
  // The sharing prompt would come up over the page midway through the runs.
  await must(bridge, 'set_setting', { key: 'share_prompt_next', value: '2099-01-01' })
  await must(bridge, 'set_setting', { key: 'themes', value: JSON.stringify(THEMES) })
  // A few saves in flight at once: the devbridge answers one request at a time, and a crowd of
  // waiting connections overflows its queue.
  let nextItem = 0
  const saver = async () => {
    while (nextItem < 300) await must(bridge, 'save_deadline', { input: input(nextItem++) })
  }
  await Promise.all(Array.from({ length: 4 }, saver))
  const seeded = (await must(bridge, 'get_snapshot')).deadlines.length
  if (seeded !== 300) throw new Error(`seeded ${seeded} items, not 300`)
  return bridge
}
