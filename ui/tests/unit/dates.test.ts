// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  addDays,
  addMonths,
  classify,
  daysBetween,
  daysLeft,
  isDate,
  nextMonthDay,
  reminderDates,
} from '../../src/state/dates'

afterEach(() => {
  vi.useRealTimers()
})

describe('daysBetween', () => {
  it.each([
    ['2026-03-01', '2026-03-01', 0],
    ['2026-03-01', '2026-03-02', 1],
    ['2026-03-02', '2026-03-01', -1],
    // Spring forward and fall back in Brussels: the 23- and 25-hour days still count as one.
    ['2026-03-28', '2026-03-30', 2],
    ['2026-10-24', '2026-10-26', 2],
    ['2025-12-31', '2026-01-01', 1],
    ['2024-02-28', '2024-03-01', 2],
    ['2025-02-28', '2025-03-01', 1],
  ])('%s → %s is %i', (a, b, n) => {
    expect(daysBetween(a, b)).toBe(n)
  })

  it('daysLeft counts from the reference, and from the local date by default', () => {
    expect(daysLeft('2026-03-10', '2026-03-01')).toBe(9)
    vi.useFakeTimers({ now: new Date(2026, 2, 1, 23, 30) })
    expect(daysLeft('2026-03-10')).toBe(9)
  })
})

describe('addDays and addMonths', () => {
  it.each([
    ['2026-02-28', 1, '2026-03-01'],
    ['2024-02-28', 1, '2024-02-29'],
    ['2026-12-31', 1, '2027-01-01'],
    ['2026-01-01', -1, '2025-12-31'],
    ['2026-03-28', 7, '2026-04-04'],
  ])('addDays(%s, %i) = %s', (d, n, out) => {
    expect(addDays(d, n)).toBe(out)
  })

  it.each([
    ['2026-01-31', 1, '2026-02-28'],
    ['2024-01-31', 1, '2024-02-29'],
    ['2025-03-31', 3, '2025-06-30'],
    ['2026-11-15', 2, '2027-01-15'],
    ['2026-03-31', -1, '2026-02-28'],
    ['2026-01-15', -360, '1996-01-15'],
    ['2024-02-29', 12, '2025-02-28'],
  ])('addMonths(%s, %i) = %s', (d, n, out) => {
    expect(addMonths(d, n)).toBe(out)
  })
})

describe('nextMonthDay', () => {
  it.each([
    [7, 15, '2026-03-10', '2026-07-15'],
    [3, 10, '2026-03-10', '2027-03-10'],
    [3, 9, '2026-03-10', '2027-03-09'],
    [3, 11, '2026-03-10', '2026-03-11'],
    [1, 1, '2026-12-31', '2027-01-01'],
    [2, 29, '2026-01-10', '2026-02-28'],
  ])('month %i day %i seen on %s is %s', (m, d, today, out) => {
    expect(nextMonthDay(m, d, today)).toBe(out)
  })

  it("today's month and day give next year's date", () => {
    vi.useFakeTimers({ now: new Date(2026, 4, 20, 10) })
    expect(nextMonthDay(5, 20)).toBe('2027-05-20')
  })
})

describe('reminderDates', () => {
  it('sorts offsets from largest and keeps dates from today on', () => {
    expect(reminderDates('2026-03-20', [0, 14, 3, 30], '2026-03-10')).toEqual([
      { date: '2026-03-17', offset: 3 },
      { date: '2026-03-20', offset: 0 },
    ])
    expect(reminderDates('2026-03-20', [10], '2026-03-10')).toEqual([{ date: '2026-03-10', offset: 10 }])
    expect(reminderDates('2026-03-01', [1, 0], '2026-03-10')).toEqual([])
  })
})

describe('classify and isDate', () => {
  it.each([
    [-1, 'overdue'],
    [0, 'urgent'],
    [7, 'urgent'],
    [8, 'soon'],
    [30, 'soon'],
    [31, 'calm'],
  ])('%i days is %s', (days, c) => {
    expect(classify(days)).toBe(c)
  })

  it('accepts only real calendar dates', () => {
    expect(isDate('2026-02-28')).toBe(true)
    expect(isDate('2026-02-30')).toBe(false)
    expect(isDate('2026-2-3')).toBe(false)
    expect(isDate(null)).toBe(false)
  })
})
