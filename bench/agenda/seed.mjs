// The bench's household: 300 active items, 40 of them weekly series and 60 renewing deadlines.
import { benchBridge, benchDay as day, CLOCK, seedItems } from '../ui/seed.mjs'

export { CLOCK }

export const THEMES = [
  { id: 'garde-b1', name: 'Garde', color: '#7fc8a9', icon: 'Users' },
  { id: 'sport-b2', name: 'Sport', color: '#8aa9e6', icon: 'Dumbbell' },
  { id: 'ecole-b3', name: 'École', color: '#f0b37e', icon: 'School' },
]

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

/** A devbridge on a fresh folder, seeded and checked. */
export async function seededBridge() {
  return seed(await benchBridge())
}

/** Seeds a devbridge started on a fresh folder, and checks it holds the 300 items. */
export function seed(bridge) {
  return seedItems(bridge, 300, input, { themes: JSON.stringify(THEMES) })
}
