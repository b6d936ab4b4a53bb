import { describe, expect, it } from 'vitest'
import { editFormOf, saveInputOf, showsTime, withDueDate } from '../../src/state/sheetForm'
import { deadline } from './helpers'

const OLD = 'data:image/jpeg;base64,b2xk'
const NEW = 'data:image/jpeg;base64,bmV3'

describe('edit form of an item', () => {
  it('starts from the item: time 09:00, end the day after, several days off without an end', () => {
    const f = editFormOf(deadline({ id: 1, amount: 12.5, notes: null }), OLD)
    expect(f).toMatchObject({
      dueTime: '09:00',
      endDate: '2026-03-11',
      severalDays: false,
      amount: '12,5',
      notes: '',
      photo: OLD,
      removePhoto: false,
    })
    const ranged = editFormOf(deadline({ id: 2, category: 'agenda', endDate: '2026-03-14', dueTime: '17:00' }), null)
    expect([ranged.severalDays, ranged.endDate, ranged.dueTime]).toEqual([true, '2026-03-14', '17:00'])
  })

  it('keeps a copy of the reminders', () => {
    const item = deadline({ id: 1, reminders: [7, 1] })
    const f = editFormOf(item, null)
    f.reminders.push(0)
    expect(item.reminders).toEqual([7, 1])
  })

  it.each([
    ['2026-03-12', '2026-03-16'],
    ['2026-03-01', '2026-03-05'],
  ])('moving the first day to %s moves the end to %s', (due, end) => {
    const f = { ...editFormOf(deadline({ id: 1, category: 'agenda', endDate: '2026-03-14' }), null) }
    expect(withDueDate(f, due)).toMatchObject({ dueDate: due, endDate: end })
    expect(withDueDate({ ...f, severalDays: false }, due).endDate).toBe('2026-03-14')
  })
})

describe('what "Enregistrer" sends', () => {
  const item = deadline({
    id: 4,
    kind: 'ct',
    category: 'vehicule',
    startDate: '2025-03-10',
    hint: 'Un conseil',
    recurrenceMonths: 12,
    amount: 40,
    hasPhoto: true,
    checklist: [{ text: 'a', done: false }],
  })

  it('keeps kind, category, start and hint, sends no checklist, reads the amount', () => {
    const f = { ...editFormOf(item, OLD), title: 'Contrôle', amount: '1 234,5', notes: 'ligne 1\nligne 2' }
    const input = saveInputOf(item, f, OLD)
    expect(input).toMatchObject({
      id: 4,
      kind: 'ct',
      category: 'vehicule',
      startDate: '2025-03-10',
      hint: 'Un conseil',
      title: 'Contrôle',
      recurrenceMonths: 12,
      repeatWeeks: null,
      dueTime: null,
      endDate: null,
      amount: 1234.5,
      notes: 'ligne 1\nligne 2',
    })
    expect('checklist' in input).toBe(false)
  })

  it.each([
    ['untouched', { photo: OLD, removePhoto: false }, null, false],
    ['removed', { photo: null, removePhoto: true }, null, true],
    ['replaced', { photo: NEW, removePhoto: false }, NEW, false],
    ['removed then replaced', { photo: NEW, removePhoto: true }, NEW, false],
  ])('photo %s: photo %j, removal %j', (_, change, photo, removal) => {
    const input = saveInputOf(item, { ...editFormOf(item, OLD), ...change }, OLD)
    expect([input.photo, input.removePhoto]).toEqual([photo, removal])
  })

  it('sends the end only while several days is on and the end comes after the first day', () => {
    const agenda = deadline({ id: 5, category: 'agenda', kind: 'vacances', endDate: '2026-03-14', repeatWeeks: 2 })
    const f = editFormOf(agenda, null)
    expect(saveInputOf(agenda, f, null)).toMatchObject({ endDate: '2026-03-14', repeatWeeks: 2, recurrenceMonths: null })
    expect(saveInputOf(agenda, { ...f, severalDays: false }, null).endDate).toBeNull()
    expect(saveInputOf(agenda, { ...f, endDate: '2026-03-10' }, null).endDate).toBeNull()
  })

  it.each([
    ['done', 'done', 'due', 'due'],
    ['due', 'due', 'done', 'done'],
    [undefined, 'due', 'done', 'done'],
    [null, 'due', 'due', 'due'],
  ] as const)('renewal rule %j: the form starts at %j, choosing %j sends %j', (stored, start, chosen, sent) => {
    const renewing = deadline({ id: 10, recurrenceMonths: 12, renewFrom: stored })
    const f = editFormOf(renewing, null)
    expect(f.renewFrom).toBe(start)
    expect(saveInputOf(renewing, { ...f, renewFrom: chosen }, null).renewFrom).toBe(sent)
    // An agenda entry never renews by months: no rule goes with it.
    const agenda = deadline({ id: 11, category: 'agenda', renewFrom: stored })
    expect(saveInputOf(agenda, editFormOf(agenda, null), null).renewFrom).toBeNull()
  })

  it('sends the time only for items shown with one', () => {
    const appointment = deadline({ id: 6, kind: 'rendez-vous', category: 'rdv' })
    expect(showsTime(appointment)).toBe(true)
    expect(saveInputOf(appointment, editFormOf(appointment, null), null).dueTime).toBe('09:00')
    expect(showsTime(deadline({ id: 7, kind: 'activite', category: 'agenda' }))).toBe(true)
    expect(showsTime(deadline({ id: 8, kind: 'ct', dueTime: '10:30' }))).toBe(true)
    expect(showsTime(deadline({ id: 9, kind: 'ct' }))).toBe(false)
  })
})
