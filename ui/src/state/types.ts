// Records exchanged with the native core (member names as the core writes them).

export interface Step {
  text: string
  done: boolean
}

export interface Deadline {
  id: number
  kind: string
  title: string
  category: string
  dueDate: string
  dueTime: string | null
  startDate: string | null
  recurrenceMonths: number | null
  renewFrom?: 'due' | 'done' | null
  reminders: number[]
  hint: string | null
  notes: string | null
  amount: number | null
  hasPhoto: boolean
  uid: string
  checklist: Step[]
  attachments: number
  status: 'active' | 'done'
  completedAt: string | null
  createdAt: string
  updatedAt: string
  endDate: string | null
  theme: string | null
  repeatWeeks: number | null
}

export interface DeadlineInput {
  id?: number | null
  kind: string
  title: string
  category: string
  dueDate: string
  dueTime?: string | null
  checklist?: Step[] | null
  startDate?: string | null
  recurrenceMonths?: number | null
  renewFrom?: 'due' | 'done' | null
  reminders: number[]
  hint?: string | null
  notes?: string | null
  amount?: number | null
  photo?: string | null
  removePhoto?: boolean
  endDate?: string | null
  theme?: string | null
  repeatWeeks?: number | null
}

export interface HistoryEntry {
  id: number
  deadlineId: number | null
  kind: string
  title: string
  category: string
  dueDate: string
  doneAt: string
}

export interface Snapshot {
  deadlines: Deadline[]
  history: HistoryEntry[]
  settings: Record<string, string>
  today: string
  platform: string
}

export interface Attachment {
  id: number
  deadlineId: number
  name: string
  mime: string
  size: number
  createdAt: string
}

export interface UpdateInfo {
  version: string
  notes: string
  [key: string]: unknown
}

export interface Theme {
  id: string
  name: string
  color: string
  icon: string
}

/** A calendar of chosen themes published for someone else, with its own address. */
export interface SharedFeed {
  id: number
  name: string
  themeIds: string[]
  url: string
  webcal: string
  lastUpload: string | null
  error: string | null
}

/** An agenda entry, as opposed to a deadline. */
export function isAgenda(item: { category: string }): boolean {
  return item.category === 'agenda'
}

/** Last day of an item: its end date, else its due date. */
export function lastDay(item: { dueDate: string; endDate: string | null }): string {
  return item.endDate ?? item.dueDate
}
