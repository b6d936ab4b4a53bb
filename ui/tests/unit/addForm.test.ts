import { describe, expect, it } from 'vitest'
import { kindOf } from '../../src/catalogue'
import {
  derive,
  hourBefore,
  initialFields,
  inputFor,
  intervalChoices,
  kindSections,
  movedEnd,
  previewLines,
  readAddress,
  scanMode,
  themeForKind,
  type AddFields,
} from '../../src/state/addForm'
import { LiveReading, loadRotation, otherRotations, saveRotation } from '../../src/state/camera'

const TODAY = '2026-03-10'

function fields(kind: string, over: Partial<AddFields> = {}, date: string | null = null): AddFields {
  return { ...initialFields(kindOf(kind), { date, today: TODAY, themes: [] }), ...over }
}

describe('address parameters', () => {
  it.each([
    [{ kind: 'ct' }, { kind: 'ct', queue: [], date: null }],
    [{ kind: 'nope', date: '2026-02-30' }, { kind: null, queue: [], date: null }],
    [{ queue: 'ct, eid,,x,impots', date: '2026-05-10' }, { kind: null, queue: ['ct', 'eid', 'impots'], date: '2026-05-10' }],
    [{ kind: ['eid', 'ct'], date: '10/05/2026' }, { kind: 'eid', queue: [], date: null }],
  ])('%j', (query, address) => {
    expect(readAddress(query)).toEqual(address)
  })
})

describe('choose step search', () => {
  it('matches label, short text and French label, lower-cased and trimmed', () => {
    const ids = (q: string) => kindSections(q).flatMap((s) => s.kinds.map((k) => k.id))
    expect(ids('  PASSEPORT ')).toEqual(['passeport'])
    expect(ids('chaudière')).toEqual(['chaudiere-gaz', 'chaudiere-mazout'])
    expect(ids('tax-on-web')).toEqual(['impots'])
    expect(ids('zzz')).toEqual([])
    expect(kindSections('').map((s) => s.category.id)).toEqual(['rdv', 'agenda', 'vehicule', 'maison', 'papiers', 'finances', 'garanties', 'abonnements', 'sante', 'proches', 'autre'])
  })
})

describe('starting a kind', () => {
  it('takes the date parameter only for kinds asking the due date', () => {
    expect(fields('ct', {}, '2026-05-10').answer).toBe('2026-05-10')
    expect(fields('chaudiere-gaz', {}, '2026-05-10').answer).toBe(TODAY)
    const holiday = fields('vacances')
    expect([holiday.answer, holiday.end]).toEqual(['2026-04-09', '2026-04-15'])
    expect(fields('evenement').end).toBe('2026-03-19')
    expect([fields('garde').time, fields('activite').repeat, fields('evenement').repeat]).toEqual(['17:00', 1, null])
    expect([fields('chaudiere-gaz').months, fields('ct').months, fields('garantie').recurrence]).toEqual([24, 24, null])
  })

  it('picks the theme named like the kind, or any "garde" theme for custody', () => {
    const themes = [
      { id: 'a', name: 'Sport', color: '#fff', icon: '' },
      { id: 'b', name: 'vacances ou séjour', color: '#fff', icon: '' },
      { id: 'c', name: 'Semaines de GARDE', color: '#fff', icon: '' },
    ]
    expect([themeForKind(kindOf('vacances'), themes), themeForKind(kindOf('garde'), themes), themeForKind(kindOf('ct'), themes)]).toEqual(['b', 'c', null])
  })

  it('offers intervals to "since" kinds that are not yearly', () => {
    expect(intervalChoices(kindOf('vermifuge')).map((c) => c.label)).toEqual(['1 mois', '3 mois', '6 mois', '1 an'])
    expect(intervalChoices(kindOf('chaudiere-gaz')).map((c) => c.months)).toEqual([12, 24, 36, 60, 120])
    expect([intervalChoices(kindOf('anniversaire')), intervalChoices(kindOf('ct'))]).toEqual([[], []])
    expect([scanMode(kindOf('anniversaire')), scanMode(kindOf('garantie')), scanMode(kindOf('eid'))]).toEqual(['birth', 'since', 'due'])
  })
})

describe('the end follows the answer', () => {
  it.each([
    ['2026-07-01', '2026-07-10', '2026-07-07', '2026-07-16'],
    ['2026-07-01', '2026-06-20', '2026-07-07', '2026-06-26'],
    // An end before the answer does not move the new end back.
    ['2026-07-10', '2026-07-12', '2026-07-05', '2026-07-12'],
    ['2026-07-10', '2026-07-12', '', ''],
  ])('%s → %s with end %s', (from, to, end, out) => {
    expect(movedEnd(from, to, end)).toBe(out)
  })
})

describe('derived values and the saved input', () => {
  it('saves a boiler service answered in the past with its interval', () => {
    const k = kindOf('chaudiere-gaz')
    const f = fields('chaudiere-gaz', { answer: '2025-03-01', name: '  ' })
    const d = derive(k, f, TODAY)
    expect(inputFor(k, f, d)).toEqual({
      kind: 'chaudiere-gaz',
      title: 'Entretien chaudière gaz',
      category: 'maison',
      dueDate: '2027-03-01',
      dueTime: null,
      checklist: (k.steps ?? []).map((text) => ({ text, done: false })),
      startDate: '2025-03-01',
      recurrenceMonths: 24,
      renewFrom: 'done',
      endDate: null,
      repeatWeeks: null,
      theme: null,
      reminders: [30, 7, 0],
      hint: k.hint,
      notes: null,
      amount: null,
      photo: null,
    })
  })

  it('saves a timed agenda entry without recurrence, with its range, amount and notes', () => {
    const k = kindOf('evenement')
    const f = fields('evenement', { name: 'Spectacle', severalDays: true, answer: '2026-03-20', end: '2026-03-22', time: '19:30', amount: '12,5', notes: 'Salle B' })
    const d = derive(k, f, TODAY)
    expect([d.rangeActive, d.endDate, d.span]).toEqual([true, '2026-03-22', 3])
    expect(inputFor(k, f, d)).toMatchObject({ title: 'Spectacle', dueTime: '19:30', endDate: '2026-03-22', recurrenceMonths: null, amount: 12.5, notes: 'Salle B', hint: null, checklist: [] })
  })

  it.each([
    // kind, fields, endBeforeAnswer, repeatTooShort
    ['evenement', { severalDays: true, answer: '2026-03-20', end: '2026-03-28', repeat: 1 }, false, true],
    ['evenement', { severalDays: true, answer: '2026-03-20', end: '2026-03-26', repeat: 1 }, false, false],
    ['evenement', { severalDays: false, answer: '2026-03-20', end: '2026-03-28', repeat: 1 }, false, false],
    ['vacances', { answer: '2026-03-20', end: '2026-03-18' }, true, false],
  ] as const)('%s %j', (id, over, endBefore, tooShort) => {
    const d = derive(kindOf(id), fields(id, { ...over }), TODAY)
    expect([d.endBeforeAnswer, d.repeatTooShort]).toEqual([endBefore, tooShort])
  })

  it('lists the reminders to come and the hour-before line of a timed item', () => {
    const k = kindOf('rendez-vous')
    const at = (time: string, answer = TODAY) => {
      const f = fields('rendez-vous', { answer, time })
      return previewLines(k, f, derive(k, f, TODAY), TODAY)
    }
    expect(at('08:30')).toEqual([
      { date: TODAY, time: null, offset: 0 },
      { date: TODAY, time: '07:30', offset: null },
    ])
    expect(at('00:30').at(-1)?.time).toBe('00:00')
    expect(at('10:00', '2026-03-09')).toEqual([])
    expect([hourBefore('00:15'), hourBefore('14:05'), hourBefore('bad')]).toEqual(['00:00', '13:05', '00:00'])
  })
})

describe('camera', () => {
  it('keeps a rotation per camera', () => {
    localStorage.clear()
    saveRotation('cam-1', 450)
    saveRotation(null, 270)
    expect([loadRotation('cam-1'), loadRotation(''), loadRotation('cam-2')]).toEqual([90, 270, 0])
    expect(localStorage.getItem('remdex-cam-rot-defaut')).toBe('270')
    localStorage.setItem('remdex-cam-rot-x', '45')
    expect(loadRotation('x')).toBe(0)
    expect(otherRotations(90)).toEqual([180, 0, 270])
  })

  it('takes the photo on the second pass that reads the same dates', () => {
    const live = new LiveReading()
    expect(live.settle('valable 12.03.2031')).toBeNull()
    expect(live.settle('')).toBeNull()
    expect(live.settle('12.03.2031')).toBeNull()
    expect(live.settle('VALABLE 12.O3.2031 12/03/2031')).toBe('2031-03-12')
    expect(live.settle('01/01/2030 12/03/2031')).toBeNull()
    expect(live.settle('12/03/2031 et 01/01/2030')).toBe('2030-01-01')
  })

  it('tries other rotations after two blank passes in a row', () => {
    const live = new LiveReading()
    expect([live.blank('a'), live.blank('b')]).toEqual([false, true])
    expect([live.blank('c'), live.blank('beaucoup de lettres'), live.blank('d')]).toEqual([false, false, false])
    expect(live.blank('e')).toBe(true)
  })
})
