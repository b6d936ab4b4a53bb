// The detail sheet's edit form: how it is filled from an item and what it saves.
import { kindOf } from '../catalogue'
import { addDays, daysBetween } from './dates'
import { amountText } from './fields'
import { parseAmount } from './format'
import type { Deadline, DeadlineInput } from './types'
import { isAgenda } from './types'

export interface EditForm {
  title: string
  dueDate: string
  dueTime: string
  recurrenceMonths: number | null
  renewFrom: 'due' | 'done'
  reminders: number[]
  notes: string
  amount: string
  photo: string | null
  removePhoto: boolean
  endDate: string
  severalDays: boolean
  repeatWeeks: number | null
  theme: string | null
}

/** Whether the item is shown and edited with a time of day. */
export function showsTime(item: Pick<Deadline, 'kind' | 'dueTime'>): boolean {
  return item.kind === 'rendez-vous' || !!item.dueTime || !!kindOf(item.kind).askTime
}

export function editFormOf(item: Deadline, photo: string | null): EditForm {
  return {
    title: item.title,
    dueDate: item.dueDate,
    dueTime: item.dueTime ?? '09:00',
    recurrenceMonths: item.recurrenceMonths,
    renewFrom: item.renewFrom === 'done' ? 'done' : 'due',
    reminders: [...item.reminders],
    notes: item.notes ?? '',
    amount: amountText(item.amount),
    photo,
    removePhoto: false,
    endDate: item.endDate ?? addDays(item.dueDate, 1),
    severalDays: item.endDate !== null,
    repeatWeeks: item.repeatWeeks,
    theme: item.theme,
  }
}

/** The form after its due date moved: while several days is on, the end moves along (never before it). */
export function withDueDate(form: EditForm, dueDate: string): EditForm {
  if (!form.severalDays) return { ...form, dueDate }
  const moved = addDays(form.endDate, daysBetween(form.dueDate, dueDate))
  return { ...form, dueDate, endDate: moved < dueDate ? dueDate : moved }
}

/** What "Enregistrer" sends: the photo only when it changed, its removal only when it was removed. */
export function saveInputOf(item: Deadline, form: EditForm, loadedPhoto: string | null): DeadlineInput {
  const agenda = isAgenda(item)
  const newPhoto = form.photo !== null && form.photo !== loadedPhoto ? form.photo : null
  return {
    id: item.id,
    kind: item.kind,
    category: item.category,
    startDate: item.startDate,
    hint: item.hint,
    title: form.title,
    dueDate: form.dueDate,
    dueTime: showsTime(item) ? form.dueTime : null,
    recurrenceMonths: agenda ? null : form.recurrenceMonths,
    renewFrom: agenda ? null : form.renewFrom,
    endDate: form.severalDays && form.endDate > form.dueDate ? form.endDate : null,
    repeatWeeks: agenda ? form.repeatWeeks : null,
    theme: form.theme,
    reminders: [...form.reminders],
    notes: form.notes,
    amount: parseAmount(form.amount),
    photo: newPhoto,
    removePhoto: form.removePhoto && newPhoto === null,
  }
}
