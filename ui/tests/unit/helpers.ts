import type { RemdexBridge } from '../../src/state/bridge'
import { addMonths } from '../../src/state/dates'
import type { Deadline, Snapshot } from '../../src/state/types'

export function deadline(over: Partial<Deadline> & Pick<Deadline, 'id'>): Deadline {
  return {
    kind: 'autre',
    title: `Item ${over.id}`,
    category: 'autre',
    dueDate: '2026-03-10',
    dueTime: null,
    startDate: null,
    recurrenceMonths: null,
    reminders: [7, 1, 0],
    hint: null,
    notes: null,
    amount: null,
    hasPhoto: false,
    uid: `m${over.id}`,
    checklist: [],
    attachments: 0,
    status: 'active',
    completedAt: null,
    createdAt: '2026-01-01T10:00:00',
    updatedAt: '2026-01-01T10:00:00',
    endDate: null,
    theme: null,
    repeatWeeks: null,
    ...over,
  }
}

/**
 * The completion rule written plainly, as the tests' reference: from the completion day, or one
 * interval at a time from the previous result until after it.
 */
export function completedOn(due: string, months: number, doneOn: string, renewFrom?: 'due' | 'done' | null): string {
  if (renewFrom === 'done') return addMonths(doneOn, months)
  let next = addMonths(due, months)
  while (next <= doneOn) next = addMonths(next, months)
  return next
}

/** The due dates an item takes when completed today (on its due day when later), then each time on its new due day. */
export function completions(item: Pick<Deadline, 'dueDate' | 'recurrenceMonths' | 'renewFrom'>, today: string, count: number): string[] {
  const m = item.recurrenceMonths ?? 0
  const out: string[] = []
  let due = item.dueDate
  let doneOn = due > today ? due : today
  while (out.length < count) {
    due = completedOn(due, m, doneOn, item.renewFrom)
    doneOn = due
    out.push(due)
  }
  return out
}

export function snapshot(over: Partial<Snapshot> = {}): Snapshot {
  return { deadlines: [], history: [], settings: {}, today: '2026-03-10', platform: 'linux', ...over }
}

export type Handler = (args: Record<string, unknown>) => unknown

/** A bridge like the shell's: commands answered by handlers, events fired by the test. */
export function fakeBridge(handlers: Record<string, Handler>) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = []
  const listeners = new Map<string, Set<(p: unknown) => void>>()
  const opened: string[] = []
  const bridge: RemdexBridge = {
    async invoke(cmd, args = {}) {
      const a = args as Record<string, unknown>
      calls.push({ cmd, args: a })
      const h = handlers[cmd]
      if (!h) throw new Error(`unknown command ${cmd}`)
      return h(a)
    },
    listen(event, cb) {
      const set = listeners.get(event) ?? new Set()
      set.add(cb)
      listeners.set(event, set)
      return () => set.delete(cb)
    },
    async openUrl(url) {
      opened.push(url)
    },
    autostart: {
      isEnabled: async () => true,
      enable: async () => {},
      disable: async () => {},
    },
  }
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb(payload))
  const count = (event: string) => listeners.get(event)?.size ?? 0
  return { bridge, calls, emit, count, opened }
}
