// The add form: one kind, one question, what gets saved and when Remdex will remind.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { CATEGORIES, dueFromAnswer, kindOf, KINDS, titleFor, defaultAnswer, type Category, type Kind } from '../catalogue'
import { foldWords, kindWords } from '../catalogue/searchWords'
import { errorText } from './bridge'
import { celebrate } from './burst'
import { call } from './call'
import { addDays, daysBetween, daysLeft, isDate, reminderDates, type ReminderDate } from './dates'
import { readDataUrl } from './documents'
import { parseAmount } from './format'
import { t } from './i18n'
import { readText } from './ocr'
import { useRemdex } from './remdex'
import { pickTime, rankScan, type RankMode, type RankedDate } from './scan'
import { useToasts } from './toasts'
import { currentDay } from './today'
import type { DeadlineInput, Theme } from './types'
import { useThemes } from './themes'

export type Step = 'choose' | 'answer' | 'done'

export interface AddFields {
  name: string
  answer: string
  time: string
  months: number
  recurrence: number | null
  renewFrom: 'due' | 'done'
  reminders: number[]
  notes: string
  amount: string
  photo: string | null
  documents: File[]
  end: string
  severalDays: boolean
  repeat: number | null
  theme: string | null
}

/** The address parameters the page reads. */
export interface AddAddress {
  kind: string | null
  queue: string[]
  date: string | null
}

function first(v: unknown): string | null {
  const x = Array.isArray(v) ? v[0] : v
  return typeof x === 'string' ? x : null
}

const KNOWN = new Set(KINDS.map((k) => k.id))

/** The page's parameters from an address query; unknown kinds and malformed dates are ignored. */
export function readAddress(query: Record<string, unknown>): AddAddress {
  const kind = first(query.kind)
  const queue = (first(query.queue) ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => KNOWN.has(s))
  const date = first(query.date)
  return { kind: kind && KNOWN.has(kind) ? kind : null, queue, date: isDate(date) ? date : null }
}

/** Whether a kind matches the search: translated label, short text, French label and its usual words, accents aside. */
export function kindMatches(kind: Kind, search: string): boolean {
  const q = foldWords(search.trim())
  if (q === '') return true
  return `${foldWords(`${t(kind.label)} ${t(kind.short)} ${kind.label}`)} ${kindWords(kind.id)}`.includes(q)
}

/** Categories in catalogue order with their matching kinds; empty ones left out. */
export function kindSections(search: string): Array<{ category: Category; kinds: Kind[] }> {
  return CATEGORIES.map((category) => ({ category, kinds: KINDS.filter((k) => k.category === category.id && kindMatches(k, search)) })).filter(
    (s) => s.kinds.length > 0,
  )
}

export function isAgendaKind(kind: Kind): boolean {
  return kind.category === 'agenda'
}

/** The theme a new item of this kind starts with. */
export function themeForKind(kind: Kind, themes: readonly Theme[]): string | null {
  if (kind.custody) return themes.find((x) => x.name.toLowerCase().includes('garde'))?.id ?? null
  const label = t(kind.label).toLowerCase()
  return themes.find((x) => x.name.toLowerCase() === label)?.id ?? null
}

/** The form as it starts when a kind is chosen. */
export function initialFields(kind: Kind, opts: { date: string | null; today: string; themes: readonly Theme[] }): AddFields {
  const answer = kind.ask === 'due' && opts.date ? opts.date : defaultAnswer(kind, opts.today)
  return {
    name: '',
    answer,
    time: kind.custody ? '17:00' : '09:00',
    months: kind.months ?? 24,
    recurrence: kind.recurrence ?? null,
    renewFrom: kind.renewFrom ?? 'due',
    reminders: [...kind.reminders],
    notes: '',
    amount: '',
    photo: null,
    documents: [],
    end: kind.range ? addDays(answer, kind.rangeDays ?? 2) : '',
    severalDays: false,
    repeat: kind.weekly && kind.weekly > 0 ? kind.weekly : null,
    theme: themeForKind(kind, opts.themes),
  }
}

/** The interval chips of a "since" kind: label shown as written, months. */
export function intervalChoices(kind: Kind): Array<{ label: string; months: number }> {
  if (kind.ask !== 'since' || kind.yearly) return []
  if ((kind.months ?? 24) < 12) {
    return [
      { label: '1 mois', months: 1 },
      { label: '3 mois', months: 3 },
      { label: '6 mois', months: 6 },
      { label: '1 an', months: 12 },
    ]
  }
  return [
    { label: '1 an', months: 12 },
    { label: '2 ans', months: 24 },
    { label: '3 ans', months: 36 },
    { label: '5 ans', months: 60 },
    { label: '10 ans', months: 120 },
  ]
}

/** The end after the answer moved: the same distance as before, never before the answer. */
export function movedEnd(oldAnswer: string, newAnswer: string, end: string): string {
  if (!end) return end
  return addDays(newAnswer, Math.max(0, daysBetween(oldAnswer, end)))
}

/** HH:MM an hour earlier, not before midnight. */
export function hourBefore(time: string): string {
  const m = /^(\d{1,2}):(\d{2})$/.exec(time)
  if (!m) return '00:00'
  const total = Math.max(0, Number(m[1]) * 60 + Number(m[2]) - 60)
  return `${String(Math.floor(total / 60)).padStart(2, '0')}:${String(total % 60).padStart(2, '0')}`
}

/** Which ranking a scan uses for a kind. */
export function scanMode(kind: Kind): RankMode {
  if (kind.yearly) return 'birth'
  return kind.ask === 'since' ? 'since' : 'due'
}

export interface Derived {
  rangeActive: boolean
  dueDate: string | null
  endDate: string | null
  daysLeft: number
  span: number
  title: string
  agenda: boolean
  endBeforeAnswer: boolean
  repeatTooShort: boolean
}

/** Everything the form shows and saves that follows from the kind and the fields. */
export function derive(kind: Kind, f: AddFields, today: string): Derived {
  const rangeActive = kind.range === 'always' || (kind.range === 'optional' && f.severalDays)
  // The custody planner moves the due date to the start of its first period; until it is there, the answer.
  const dueDate = f.answer ? dueFromAnswer(kind, f.answer, f.months, today) : null
  const endDate = rangeActive && dueDate && f.end && f.end > dueDate ? f.end : null
  const span = rangeActive && f.end ? daysBetween(f.answer, f.end) + 1 : 1
  return {
    rangeActive,
    dueDate,
    endDate,
    daysLeft: dueDate ? daysLeft(dueDate, today) : 0,
    span,
    title: titleFor(kind, f.name),
    agenda: isAgendaKind(kind),
    endBeforeAnswer: rangeActive && !!f.end && f.end < f.answer,
    repeatTooShort: f.repeat !== null && f.repeat > 0 && rangeActive && span > 7 * f.repeat,
  }
}

/** The new item exactly as the core is asked to save it. */
export function inputFor(kind: Kind, f: AddFields, d: Derived): DeadlineInput {
  return {
    kind: kind.id,
    title: d.title,
    category: kind.category,
    dueDate: d.dueDate ?? '',
    dueTime: kind.askTime ? f.time : null,
    checklist: (kind.steps ?? []).map((text) => ({ text: t(text), done: false })),
    startDate: kind.ask === 'since' ? f.answer : null,
    recurrenceMonths: d.agenda ? null : f.recurrence,
    renewFrom: d.agenda ? null : f.renewFrom,
    endDate: d.endDate,
    repeatWeeks: f.repeat,
    theme: f.theme,
    reminders: [...f.reminders],
    hint: kind.hint ?? null,
    notes: f.notes.trim() === '' ? null : f.notes,
    amount: parseAmount(f.amount),
    photo: f.photo ?? null,
  }
}

export interface PreviewLine {
  date: string
  /** "1 heure avant" line of a timed item. */
  time: string | null
  offset: number | null
}

/** "Vous serez prévenu" lines: the reminders still to come, then the hour-before line of a timed item. */
export function previewLines(kind: Kind, f: AddFields, d: Derived, today: string): PreviewLine[] {
  if (!d.dueDate) return []
  const lines: PreviewLine[] = reminderDates(d.dueDate, f.reminders, today).map((r: ReminderDate) => ({ date: r.date, time: null, offset: r.offset }))
  if (kind.askTime && d.daysLeft >= 0) lines.push({ date: d.dueDate, time: hourBefore(f.time), offset: null })
  return lines
}

export const useAddForm = defineStore('addForm', () => {
  const kind = shallowRef<Kind | null>(null)
  const queue = ref<string[]>([])
  const step = ref<Step>('choose')
  const search = ref('')
  const options = ref(false)
  const saving = ref(false)
  const dateParam = ref<string | null>(null)
  const fields = ref<AddFields | null>(null)
  const found = ref<RankedDate[]>([])
  const reading = ref(false)
  const progress = ref(0)

  const today = computed(() => currentDay())
  const derived = computed(() => (kind.value && fields.value ? derive(kind.value, fields.value, today.value) : null))
  const canSave = computed(() => {
    const d = derived.value
    return !!d && !saving.value && !!d.dueDate && !d.endBeforeAnswer && !d.repeatTooShort
  })

  function choose(id: string): void {
    const k = kindOf(id)
    kind.value = k
    fields.value = initialFields(k, { date: dateParam.value, today: today.value, themes: useThemes().themes })
    found.value = []
    options.value = false
    step.value = 'answer'
  }

  /** Opening the page, or its address changing: the kind, else the queue's first kind, else the choice. */
  function open(address: AddAddress): void {
    dateParam.value = address.date
    queue.value = [...address.queue]
    search.value = ''
    const id = address.kind ?? address.queue[0]
    if (id) choose(id)
    else backToChoice()
  }

  /** Forgets the kind and the queue. */
  function backToChoice(): void {
    kind.value = null
    fields.value = null
    queue.value = []
    search.value = ''
    found.value = []
    step.value = 'choose'
  }

  function setAnswer(value: string): void {
    const f = fields.value
    if (!f) return
    f.end = movedEnd(f.answer, value, f.end)
    f.answer = value
  }

  function setSeveralDays(on: boolean): void {
    const f = fields.value
    const k = kind.value
    if (!f || !k) return
    f.severalDays = on
    if (on && (!f.end || f.end <= f.answer)) f.end = addDays(f.answer, k.rangeDays ?? 2)
  }

  function setInterval(months: number): void {
    const f = fields.value
    const k = kind.value
    if (!f || !k) return
    f.months = months
    if (k.recurrence) f.recurrence = months
  }

  const remaining = computed(() => {
    const current = kind.value?.id
    const q = queue.value
    return q.length > 1 || (q.length === 1 && q[0] !== current) ? q.length - 1 : null
  })

  /** Drops the current kind from the queue; the next one, or null when the queue is empty. */
  function dropCurrent(): string | null {
    const current = kind.value?.id
    const at = queue.value.indexOf(current ?? '')
    if (at >= 0) queue.value.splice(at, 1)
    return queue.value[0] ?? null
  }

  /** "Passer": the next kind of the queue, or false when there is none left (the page goes home). */
  function skip(): boolean {
    const next = dropCurrent()
    if (next === null) return false
    choose(next)
    return true
  }

  async function save(ev?: MouseEvent): Promise<void> {
    const k = kind.value
    const f = fields.value
    const d = derived.value
    if (!k || !f || !d || !canSave.value) return
    const toasts = useToasts()
    const remdex = useRemdex()
    saving.value = true
    try {
      let saved
      try {
        saved = await remdex.save(inputFor(k, f, d))
      } catch (e) {
        toasts.push({ tone: 'ruby', title: t('Impossible d’enregistrer'), body: errorText(e) })
        return
      }
      for (const file of f.documents) {
        try {
          await call('add_attachment', { id: saved.id, name: file.name, data: await readDataUrl(file) })
        } catch (e) {
          toasts.push({ tone: 'ruby', title: t('Impossible d’ajouter le document'), body: errorText(e) })
        }
      }
      if (f.documents.length > 0) await remdex.load().catch(() => {})
      celebrate(ev)
      const next = dropCurrent()
      if (next !== null) {
        toasts.push({ tone: 'jade', title: t('«\u00a0{title}\u00a0» est sous surveillance ✦', { title: d.title }), body: t('Passons au suivant.') })
        choose(next)
      } else {
        step.value = 'done'
      }
    } finally {
      saving.value = false
    }
  }

  /** Reads a photo of the document and pre-fills the answer with the best date found. */
  async function scan(file: Blob): Promise<void> {
    const k = kind.value
    if (!k || reading.value) return
    const toasts = useToasts()
    reading.value = true
    progress.value = 0
    try {
      const text = await readText(file, (n) => (progress.value = n))
      // The kind may have changed while reading: its form is not this photo's.
      if (kind.value !== k || !fields.value) return
      const ranked = rankScan(text, scanMode(k), today.value).slice(0, 4)
      found.value = ranked
      const best = ranked[0]
      if (k.askTime && best) {
        const time = pickTime(text, best)
        if (time) fields.value.time = time
      }
      if (best) {
        setAnswer(best.date)
        toasts.push({ tone: 'jade', title: t('Date lue sur la photo ✦'), body: t('Vérifiez qu’il s’agit de la bonne date avant d’enregistrer.') })
      } else {
        toasts.push({ tone: 'ruby', title: t('Aucune date trouvée'), body: t('Essayez avec une photo plus nette, prise bien en face et bien éclairée.') })
      }
    } catch (e) {
      toasts.push({ tone: 'ruby', title: t('Lecture impossible'), body: errorText(e) })
    } finally {
      reading.value = false
    }
  }

  return {
    kind,
    queue,
    step,
    search,
    options,
    saving,
    dateParam,
    fields,
    found,
    reading,
    progress,
    today,
    derived,
    canSave,
    remaining,
    open,
    choose,
    backToChoice,
    setAnswer,
    setSeveralDays,
    setInterval,
    skip,
    save,
    scan,
  }
})
