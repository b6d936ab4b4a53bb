import { describe, expect, it } from 'vitest'
import { barHeight, computeBudget, doneThisYear } from '../../src/state/budget'
import { completions, deadline } from './helpers'

const TODAY = '2026-03-10'

describe('budget payments', () => {
  it('a monthly plan due on the 12th gives one payment a month, twelve in all', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: '2026-03-12', recurrenceMonths: 1, amount: 13.99 })], TODAY)
    expect(b.payments.map((p) => p.date)).toEqual([
      '2026-03-12', '2026-04-12', '2026-05-12', '2026-06-12', '2026-07-12', '2026-08-12',
      '2026-09-12', '2026-10-12', '2026-11-12', '2026-12-12', '2027-01-12', '2027-02-12',
    ])
    expect(b.months.every((m) => m.payments.length === 1)).toBe(true)
    expect(b.total).toBeCloseTo(167.88, 6)
    expect(b.average).toBeCloseTo(13.99, 6)
  })

  it('a late insurance without renewal is one late payment today, in this month', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: '2026-01-10', amount: 684 })], TODAY)
    expect(b.payments).toEqual([expect.objectContaining({ date: TODAY, late: true, amount: 684 })])
    expect(b.busiest).toBe(0)
    expect(b.months[0]?.month).toBe('2026-03')
  })

  it('a monthly plan fourteen months late: one late payment today, then its renewals after today', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: '2025-01-05', recurrenceMonths: 1, amount: 10 })], TODAY)
    const dates = b.payments.map((p) => `${p.date}${p.late ? '!' : ''}`)
    expect(dates.slice(0, 3)).toEqual(['2026-03-10!', '2026-04-05', '2026-05-05'])
    expect(dates.at(-1)).toBe('2027-02-05')
    expect(b.payments).toHaveLength(12)
  })

  it('a due date this month but before today is late and keeps its date', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: '2026-03-02', amount: 50 })], TODAY)
    expect(b.payments).toEqual([expect.objectContaining({ date: '2026-03-02', late: true })])
  })

  // Each row: the item and today; the payments (! late), the renewals where completing puts them.
  it.each([
    ['monthly on the 31st: a day lowered by a short month stays lowered', { dueDate: '2026-03-31', recurrenceMonths: 1 }, TODAY, ['2026-03-31', '2026-04-30', '2026-05-30', '2026-06-30']],
    ['monthly on 31 January, overdue', { dueDate: '2026-01-31', recurrenceMonths: 1 }, TODAY, ['2026-03-10!', '2026-03-28', '2026-04-28', '2026-05-28']],
    ['monthly, overdue since the 5th of this month', { dueDate: '2026-03-05', recurrenceMonths: 1 }, TODAY, ['2026-03-05!', '2026-04-05', '2026-05-05', '2026-06-05']],
    ['monthly, overdue since January, today after the 15th', { dueDate: '2026-01-15', recurrenceMonths: 1 }, '2026-03-20', ['2026-03-20!', '2026-04-15', '2026-05-15', '2026-06-15']],
    ['quarterly from the completion day, overdue', { dueDate: '2026-02-15', recurrenceMonths: 3, renewFrom: 'done' as const }, TODAY, ['2026-03-10!', '2026-06-10', '2026-09-10', '2026-12-10']],
    ['quarterly from the completion day, not yet due', { dueDate: '2026-03-20', recurrenceMonths: 3, renewFrom: 'done' as const }, TODAY, ['2026-03-20', '2026-06-20', '2026-09-20', '2026-12-20']],
  ])('%s', (_name, over, today, expected) => {
    const item = deadline({ id: 1, amount: 1, ...over })
    const payments = computeBudget([item], today).payments
    expect(payments.slice(0, 4).map((p) => `${p.date}${p.late ? '!' : ''}`)).toEqual(expected)
    // Every payment after the first is a date completing the item gives, after today.
    const renewals = payments.slice(1).map((p) => p.date)
    expect(renewals).toEqual(completions(item, today, renewals.length))
    expect(renewals.every((d) => d > today)).toBe(true)
  })

  it('an item whose date cannot be read has no payment', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: "2026-03-1'2", recurrenceMonths: 1, amount: 10 })], TODAY)
    expect(b.payments).toEqual([])
  })

  it('nothing beyond the window, nothing for zero or missing amounts', () => {
    const far = deadline({ id: 1, dueDate: '2027-04-10', amount: 500 })
    const zero = deadline({ id: 2, dueDate: '2026-04-01', amount: 0 })
    const none = deadline({ id: 3, dueDate: '2026-04-01' })
    const b = computeBudget([far, zero, none], TODAY)
    expect(b.payments).toEqual([])
    expect(b.withoutAmount.map((d) => d.id)).toEqual([2, 3])
    expect(b.scale).toBe(1)
  })

  it.each([
    ['a deadline without amount', { kind: 'assurance-auto', category: 'vehicule' }, true],
    ['a custody week', { kind: 'garde', category: 'agenda' }, false],
    ['the other parent’s custody week', { kind: 'garde-autre', category: 'agenda' }, false],
    ['a school show', { kind: 'evenement', category: 'agenda' }, false],
    ['a birthday', { kind: 'anniversaire', category: 'proches' }, false],
    ['a smoke-detector test', { kind: 'detecteurs', category: 'maison' }, false],
    ['an unknown kind', { kind: 'inconnu', category: 'autre' }, true],
  ])('asks an amount of %s: %s', (_name, over, asked) => {
    const b = computeBudget([deadline({ id: 7, dueDate: '2026-04-01', ...over })], TODAY)
    expect(b.withoutAmount.map((d) => d.id)).toEqual(asked ? [7] : [])
  })

  it('stops at 400 payments and does not walk an ancient item month by month', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: '0001-01-01', recurrenceMonths: 1, amount: 1 })], TODAY)
    expect(b.payments.length).toBe(12)
  })
})

describe('budget figures', () => {
  const items = [
    deadline({ id: 1, kind: 'abonnement', category: 'abonnements', dueDate: '2026-03-12', recurrenceMonths: 1, amount: 10 }),
    deadline({ id: 2, category: 'vehicule', dueDate: '2026-06-01', amount: 300 }),
    deadline({ id: 3, category: 'maison', dueDate: '2026-09-01', amount: 300 }),
  ]
  const b = computeBudget(items, TODAY)

  it('the busiest month is the first with the highest total; the scale is that total', () => {
    expect(b.months[b.busiest]?.month).toBe('2026-06')
    expect(b.scale).toBe(310)
  })

  it('categories in catalogue order among equals, largest first', () => {
    expect(b.categories.map((c) => [c.id, c.total])).toEqual([
      ['vehicule', 300],
      ['maison', 300],
      ['abonnements', 120],
    ])
  })

  it.each([
    [0, 100, 0],
    [1, 1000, 1.5],
    [50, 100, 50],
    [100, 100, 100],
  ])('a bar for %d out of %d is %d %% high', (total, scale, h) => expect(barHeight(total, scale)).toBe(h))
})

describe('history count', () => {
  it('counts the entries settled in the current year only', () => {
    const h = [{ doneAt: '2025-12-31T23:59:59' }, { doneAt: '2026-01-01T00:00:00' }, { doneAt: '2026-03-09T10:00:00' }]
    expect(doneThisYear(h, '2026-03-10')).toBe(2)
    expect(doneThisYear(h.slice(0, 1), '2026-01-01')).toBe(0)
  })
})
