import { describe, expect, it } from 'vitest'
import { barHeight, computeBudget, doneThisYear } from '../../src/state/budget'
import { deadline } from './helpers'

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

  it('a monthly plan fourteen months late: one late payment today, then its renewals from this month on', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: '2025-01-05', recurrenceMonths: 1, amount: 10 })], TODAY)
    const dates = b.payments.map((p) => `${p.date}${p.late ? '!' : ''}`)
    expect(dates.slice(0, 3)).toEqual(['2026-03-05', '2026-03-10!', '2026-04-05'])
    expect(dates.at(-1)).toBe('2027-02-05')
    expect(b.payments.every((p) => p.date >= '2026-03-01')).toBe(true)
    expect(b.payments).toHaveLength(13)
  })

  it('a due date this month but before today is late and keeps its date', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: '2026-03-02', amount: 50 })], TODAY)
    expect(b.payments).toEqual([expect.objectContaining({ date: '2026-03-02', late: true })])
  })

  it('renewals count from the due date, so the 31st comes back after a short month', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: '2026-03-31', recurrenceMonths: 1, amount: 1 })], TODAY)
    expect(b.payments.slice(0, 4).map((p) => p.date)).toEqual(['2026-03-31', '2026-04-30', '2026-05-31', '2026-06-30'])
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

  it('stops at 400 payments and does not walk an ancient item month by month', () => {
    const b = computeBudget([deadline({ id: 1, dueDate: '0001-01-01', recurrenceMonths: 1, amount: 1 })], TODAY)
    expect(b.payments.length).toBe(13)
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
