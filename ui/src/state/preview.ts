// Offline preview: answers the native commands from one JSON document in browser storage,
// so the interface can be opened in a plain browser.
import { addDays, daysBetween, dateOf, stampOf } from './dates'
import type { Attachment, Deadline, DeadlineInput, HistoryEntry, Snapshot, Step } from './types'
import { lastDay } from './types'
import { demoDocument } from './previewDemo'
import { nextRenewal } from './renewal'

export const PREVIEW_KEY = 'remdex-preview'

export type PreviewItem = Omit<Deadline, 'hasPhoto'> & { photo: string | null }
export type PreviewFile = Attachment & { data: string }

export interface PreviewDoc {
  deadlines: PreviewItem[]
  history: HistoryEntry[]
  settings: Record<string, string>
  seq: number
  files: PreviewFile[]
}

export interface PreviewEnv {
  storage: Pick<Storage, 'getItem' | 'setItem'>
  now: () => Date
  /** The page address; "demo" and "onboard" in it choose the first document. */
  address: string
}

export function emptyDocument(): PreviewDoc {
  return { deadlines: [], history: [], settings: { notifications: '1', notify_hour: '9' }, seq: 1, files: [] }
}

function readDoc(env: PreviewEnv): PreviewDoc {
  const raw = env.storage.getItem(PREVIEW_KEY)
  if (raw !== null) {
    try {
      const doc = JSON.parse(raw) as PreviewDoc
      if (doc && Array.isArray(doc.deadlines) && Array.isArray(doc.history) && typeof doc.settings === 'object') {
        doc.files ??= []
        doc.seq ??= 1
        return doc
      }
    } catch {
      // A damaged document starts over below.
    }
  }
  if (env.address.includes('demo')) return demoDocument(env.now(), env.address.includes('onboard'))
  return emptyDocument()
}

function writeDoc(env: PreviewEnv, doc: PreviewDoc): void {
  env.storage.setItem(PREVIEW_KEY, JSON.stringify(doc))
}

/** Moves weekly series whose occurrence is over to their next occurrence, steps unticked. */
export function rollWeekly(doc: PreviewDoc, today: string): void {
  for (const item of doc.deadlines) {
    const w = item.repeatWeeks
    if (item.status !== 'active' || !w || w <= 0) continue
    const last = lastDay(item)
    if (last >= today) continue
    const period = 7 * w
    const shift = Math.ceil(daysBetween(last, today) / period) * period
    item.dueDate = addDays(item.dueDate, shift)
    if (item.endDate) item.endDate = addDays(item.endDate, shift)
    item.checklist = item.checklist.map((s) => ({ ...s, done: false }))
  }
}

function publicItem(item: PreviewItem): Deadline {
  const { photo, ...rest } = item
  return { ...rest, hasPhoto: photo !== null && photo !== undefined }
}

function findItem(doc: PreviewDoc, id: unknown): PreviewItem {
  const item = doc.deadlines.find((d) => d.id === id)
  if (!item) throw new Error('Échéance introuvable')
  return item
}

function orNull<T>(v: T | undefined | null): T | null {
  return v === undefined ? null : v
}

function emptyToNull<T>(v: T | undefined | null): T | null {
  return v === undefined || v === null || (v as unknown) === '' ? null : v
}

function cleanSteps(steps: unknown): Step[] {
  if (!Array.isArray(steps)) return []
  return steps
    .filter((s): s is { text: string; done?: boolean } => !!s && typeof s.text === 'string' && s.text.trim() !== '')
    .map((s) => ({ text: s.text, done: s.done === true }))
}

function mimeOf(dataUrl: string): string {
  const m = /^data:([^;,]+)[;,]/.exec(dataUrl)
  return m?.[1] ?? 'application/octet-stream'
}

function saveDeadline(doc: PreviewDoc, input: DeadlineInput, now: string): Deadline {
  let item = input.id != null ? doc.deadlines.find((d) => d.id === input.id) : undefined
  if (input.id != null && !item) throw new Error('Échéance introuvable')
  if (!item) {
    const id = doc.seq++
    item = {
      id,
      kind: input.kind,
      title: input.title,
      category: input.category,
      dueDate: input.dueDate,
      dueTime: null,
      startDate: null,
      recurrenceMonths: null,
      reminders: [],
      hint: null,
      notes: null,
      amount: null,
      uid: `m${id}`,
      checklist: [],
      attachments: 0,
      status: 'active',
      completedAt: null,
      createdAt: now,
      updatedAt: now,
      endDate: null,
      theme: null,
      repeatWeeks: null,
      photo: null,
    }
    doc.deadlines.push(item)
  }
  item.kind = input.kind
  item.title = input.title
  item.category = input.category
  item.dueDate = input.dueDate
  item.dueTime = orNull(input.dueTime)
  item.startDate = orNull(input.startDate)
  item.recurrenceMonths = orNull(input.recurrenceMonths)
  item.reminders = Array.isArray(input.reminders) ? [...input.reminders] : []
  item.hint = orNull(input.hint)
  item.notes = orNull(input.notes)
  item.amount = orNull(input.amount)
  item.endDate = input.endDate && input.endDate > input.dueDate ? input.endDate : null
  item.theme = emptyToNull(input.theme)
  item.repeatWeeks = emptyToNull(input.repeatWeeks)
  if (Array.isArray(input.checklist)) item.checklist = cleanSteps(input.checklist)
  if (input.removePhoto) item.photo = null
  if (typeof input.photo === 'string' && input.photo !== '') item.photo = input.photo
  item.updatedAt = now
  return publicItem(item)
}

function completeDeadline(doc: PreviewDoc, id: unknown, now: Date): Deadline {
  const item = findItem(doc, id)
  const stamp = stampOf(now)
  const today = dateOf(now)
  const m = item.recurrenceMonths
  const next = m && m > 0 ? nextRenewal(item.dueDate, m, today, item.renewFrom) : null
  if (m && m > 0 && next === null) throw new Error(`Date invalide : ${item.dueDate}`)
  doc.history.unshift({
    id: doc.seq++,
    deadlineId: item.id,
    kind: item.kind,
    title: item.title,
    category: item.category,
    dueDate: item.dueDate,
    doneAt: stamp,
  })
  if (next !== null) {
    item.dueDate = next
    item.checklist = item.checklist.map((s) => ({ ...s, done: false }))
  } else {
    item.status = 'done'
    item.completedAt = stamp
  }
  item.updatedAt = stamp
  return publicItem(item)
}

function publicFile(f: PreviewFile): Attachment {
  const { data: _data, ...rest } = f
  return rest
}

const SAMPLE_CALENDAR = { enabled: false, url: null, webcal: null, lastUpload: null, error: null }
const SAMPLE_HOUSEHOLD = { folder: null, deviceName: 'Navigateur', members: [], lastSync: null }

type Args = Record<string, unknown>

/** Answers one command from the preview document; throws an Error with the text a failing command gives. */
export function previewCommand(env: PreviewEnv, cmd: string, args: Args = {}): unknown {
  const now = env.now()
  const stamp = stampOf(now)
  const today = dateOf(now)
  const doc = readDoc(env)
  let answer: unknown = null
  switch (cmd) {
    case 'get_snapshot': {
      rollWeekly(doc, today)
      const snap: Snapshot = {
        deadlines: doc.deadlines.map(publicItem),
        history: doc.history,
        settings: { ...doc.settings },
        today,
        platform: 'browser',
      }
      answer = snap
      break
    }
    case 'save_deadline':
      answer = saveDeadline(doc, args.input as DeadlineInput, stamp)
      break
    case 'complete_deadline':
      answer = completeDeadline(doc, args.id, now)
      break
    case 'reactivate_deadline': {
      const item = findItem(doc, args.id)
      item.status = 'active'
      item.completedAt = null
      item.updatedAt = stamp
      answer = publicItem(item)
      break
    }
    case 'delete_deadline':
      doc.deadlines = doc.deadlines.filter((d) => d.id !== args.id)
      doc.files = doc.files.filter((f) => f.deadlineId !== args.id)
      break
    case 'set_checklist': {
      const item = findItem(doc, args.id)
      item.checklist = cleanSteps(args.steps)
      item.updatedAt = stamp
      answer = publicItem(item)
      break
    }
    case 'set_setting':
      doc.settings[String(args.key)] = String(args.value)
      break
    case 'get_photo':
      answer = doc.deadlines.find((d) => d.id === args.id)?.photo ?? null
      break
    case 'list_attachments':
      answer = doc.files.filter((f) => f.deadlineId === args.id).map(publicFile)
      break
    case 'add_attachment': {
      const item = findItem(doc, args.id)
      const data = String(args.data ?? '')
      const file: PreviewFile = {
        id: doc.seq++,
        deadlineId: item.id,
        name: String(args.name ?? ''),
        mime: mimeOf(data),
        size: Math.round(0.75 * data.length),
        createdAt: stamp,
        data,
      }
      doc.files.push(file)
      item.attachments += 1
      answer = publicFile(file)
      break
    }
    case 'get_attachment_data': {
      const file = doc.files.find((f) => f.id === args.attachmentId)
      if (!file) throw new Error('Document introuvable')
      answer = file.data
      break
    }
    case 'delete_attachment': {
      const file = doc.files.find((f) => f.id === args.attachmentId)
      if (file) {
        doc.files = doc.files.filter((f) => f !== file)
        const item = doc.deadlines.find((d) => d.id === file.deadlineId)
        if (item) item.attachments = Math.max(0, item.attachments - 1)
      }
      break
    }
    case 'export_ics':
      answer = 'Téléchargements/Remdex-agenda.ics'
      break
    case 'export_backup':
      answer = 'Téléchargements/Remdex-sauvegarde.json'
      break
    case 'import_backup':
      answer = 0
      break
    case 'calendar_status':
    case 'calendar_enable':
    case 'calendar_disable':
      answer = { ...SAMPLE_CALENDAR }
      break
    case 'household_status':
    case 'household_leave':
      answer = { ...SAMPLE_HOUSEHOLD, members: [] }
      break
    case 'reset_all':
      writeDoc(env, emptyDocument())
      return null
    case 'calendar_subscriptions':
    case 'calendar_refresh':
    case 'calendar_occurrences':
      answer = []
      break
    case 'calendar_subscribe':
    case 'calendar_import':
      throw new Error('Les autres agendas sont lus par l’application installée, pas par cet aperçu')
    default:
      answer = null
  }
  writeDoc(env, doc)
  return answer
}
