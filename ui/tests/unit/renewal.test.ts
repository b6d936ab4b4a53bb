// @vitest-environment node
import { readFileSync } from 'node:fs'
import fc from 'fast-check'
import { describe, expect, it } from 'vitest'
import { addDays } from '../../src/state/dates'
import { nextRenewal, renewalsOf, stepMonths } from '../../src/state/renewal'
import { completedOn, completions } from './helpers'

interface Step {
  due: string
  months: number
  doneOn: string
  renewFrom: 'due' | 'done'
  next: string
}

// The table the core's completion is checked against too.
const STEPS = JSON.parse(readFileSync(new URL('../../../tests/fixtures/renewal_steps.json', import.meta.url), 'utf8')) as Step[]

describe('nextRenewal', () => {
  it.each(STEPS.map((s) => [`${s.due} +${s.months} done ${s.doneOn} from ${s.renewFrom}`, s] as const))('%s', (_name, s) => {
    expect(nextRenewal(s.due, s.months, s.doneOn, s.renewFrom)).toBe(s.next)
  })

  it('counts from the due date when the rule is missing', () => {
    expect(nextRenewal('2025-06-15', 12, '2025-07-06')).toBe('2026-06-15')
    expect(nextRenewal('2025-06-15', 12, '2025-07-06', null)).toBe('2026-06-15')
  })

  const dayArb = (from: string, span: number) => fc.integer({ min: 0, max: span }).map((n) => addDays(from, n))

  it('gives what stepping one interval at a time gives, always after the completion day', () => {
    fc.assert(
      fc.property(dayArb('1990-01-01', 365 * 50), fc.integer({ min: 1, max: 36 }), fc.integer({ min: -400, max: 6000 }), fc.constantFrom('due', 'done', null), (due, m, late, rule) => {
        const doneOn = addDays(due, late)
        const next = nextRenewal(due, m, doneOn, rule)
        expect(next).toBe(completedOn(due, m, doneOn, rule))
        expect(next! > doneOn).toBe(true)
      }),
      { numRuns: 2000 },
    )
  })

  it.each([
    ['an unreadable due date', "2026-01-0'1", 1, '2026-03-10'],
    ['an impossible due date', '2026-02-30', 1, '2026-03-10'],
    ['an unreadable completion day', '2026-01-31', 1, ''],
    ['no interval', '2026-01-31', 0, '2026-03-10'],
    ['a broken interval', '2026-01-31', 1.5, '2026-03-10'],
    ['a date past the year 9999', '9999-06-30', 12, '9999-07-01'],
  ])('gives none for %s', (_name, due, m, doneOn) => {
    expect(nextRenewal(due, m, doneOn)).toBeNull()
  })
})

describe('stepMonths', () => {
  it.each([
    ['2025-01-31', 1, 0, '2025-01-31'],
    ['2025-01-31', 1, 1, '2025-02-28'],
    ['2025-01-31', 1, 3, '2025-04-28'],
    ['2024-01-31', 1, 1, '2024-02-29'],
    ['2024-01-31', 1, 2, '2024-03-29'],
    ['2024-02-29', 12, 1, '2025-02-28'],
    ['2024-02-29', 12, 4, '2028-02-28'],
    ['2025-03-31', 3, 4, '2026-03-30'],
    ['2025-01-31', 12, 2000, '4025-01-31'],
    ['0001-01-01', 1, 24300, '2026-01-01'],
  ])('%s + %i months × %i', (date, m, steps, out) => {
    expect(stepMonths(date, m, steps)).toBe(out)
  })
})

describe('renewalsOf', () => {
  // Today 10 March 2026 throughout; the reference completes the item today (on its due day when
  // that is later), then each time on the day it moved to.
  const TODAY = '2026-03-10'
  it.each([
    ['monthly on the 31st, not yet due', { dueDate: '2026-03-31', recurrenceMonths: 1 }, ['2026-04-30', '2026-05-30', '2026-06-30']],
    ['monthly on 31 January, overdue', { dueDate: '2026-01-31', recurrenceMonths: 1 }, ['2026-03-28', '2026-04-28', '2026-05-28']],
    ['yearly, a year overdue', { dueDate: '2025-03-05', recurrenceMonths: 12 }, ['2027-03-05', '2028-03-05', '2029-03-05']],
    ['yearly, due today', { dueDate: TODAY, recurrenceMonths: 12 }, ['2027-03-10', '2028-03-10', '2029-03-10']],
    ['monthly from the completion day, overdue', { dueDate: '2026-02-15', recurrenceMonths: 1, renewFrom: 'done' as const }, ['2026-04-10', '2026-05-10', '2026-06-10']],
    ['monthly from the completion day, not yet due', { dueDate: '2026-03-20', recurrenceMonths: 1, renewFrom: 'done' as const }, ['2026-04-20', '2026-05-20', '2026-06-20']],
  ])('%s', (_name, item, expected) => {
    const { renewal } = renewalsOf(item, TODAY)
    const got = [1, 2, 3].map(renewal)
    expect(got).toEqual(expected)
    expect(got).toEqual(completions(item, TODAY, 3))
  })

  it('is none for an item that does not renew', () => {
    expect(renewalsOf({ dueDate: TODAY, recurrenceMonths: null }, TODAY).first).toBeNull()
    expect(renewalsOf({ dueDate: TODAY, recurrenceMonths: 0 }, TODAY).renewal(1)).toBeNull()
  })
})
