// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { PREVIEW_KEY, previewCommand, rollWeekly, type PreviewDoc, type PreviewEnv } from '../../src/state/preview'
import type { Deadline, DeadlineInput, Snapshot } from '../../src/state/types'

class MemoryStorage {
  data = new Map<string, string>()
  getItem(k: string): string | null {
    return this.data.get(k) ?? null
  }
  setItem(k: string, v: string): void {
    this.data.set(k, v)
  }
}

function env(address = 'http://127.0.0.1/', now = new Date(2026, 2, 10, 9, 15, 30)): PreviewEnv & { storage: MemoryStorage } {
  return { storage: new MemoryStorage(), now: () => now, address }
}

const input = (over: Partial<DeadlineInput> = {}): DeadlineInput => ({
  kind: 'ct',
  title: 'Contrôle technique',
  category: 'vehicule',
  dueDate: '2026-04-01',
  reminders: [45, 14, 3, 0],
  ...over,
})

function snapshot(e: PreviewEnv): Snapshot {
  return previewCommand(e, 'get_snapshot') as Snapshot
}

function doc(e: { storage: MemoryStorage }): PreviewDoc {
  return JSON.parse(e.storage.getItem(PREVIEW_KEY) ?? 'null') as PreviewDoc
}

describe('first document', () => {
  it('starts empty with the default settings', () => {
    const e = env()
    const s = snapshot(e)
    expect(s).toEqual({
      deadlines: [],
      history: [],
      settings: { notifications: '1', notify_hour: '9' },
      today: '2026-03-10',
      platform: 'browser',
    })
    expect(doc(e).seq).toBe(1)
  })

  it('holds the sample with "demo" in the address, onboarded unless "onboard" is there too', () => {
    const demo = snapshot(env('http://127.0.0.1/?demo'))
    const tasks = demo.deadlines.filter((d) => d.category !== 'agenda')
    const agenda = demo.deadlines.filter((d) => d.category === 'agenda')
    expect(tasks).toHaveLength(11)
    expect(agenda).toHaveLength(4)
    expect(new Set(tasks.map((d) => d.category)).size).toBeGreaterThanOrEqual(8)
    expect(tasks.some((d) => d.checklist.length === 3 && d.attachments === 2)).toBe(true)
    expect(tasks.filter((d) => d.amount !== null).length).toBeGreaterThanOrEqual(3)
    expect(tasks.some((d) => d.kind === 'rendez-vous' && d.dueTime !== null)).toBe(true)
    expect(agenda.filter((d) => d.kind.startsWith('garde') && d.repeatWeeks === 2)).toHaveLength(2)
    expect(agenda.some((d) => d.kind === 'vacances' && d.endDate !== null)).toBe(true)
    expect(agenda.some((d) => d.repeatWeeks === 1)).toBe(true)
    expect(JSON.parse(demo.settings.themes ?? '[]')).toHaveLength(3)
    expect(demo.settings.user_name).not.toBe('')
    expect(demo.settings.onboarded).toBe('1')
    expect(snapshot(env('http://127.0.0.1/?demo&onboard')).settings.onboarded).toBe('0')
  })

  it('keeps a document once written, whatever the address says later', () => {
    const e = env()
    previewCommand(e, 'set_setting', { key: 'user_name', value: 'Lou' })
    const again = { ...e, address: 'http://127.0.0.1/?demo' }
    expect(snapshot(again).settings.user_name).toBe('Lou')
    expect(snapshot(again).deadlines).toEqual([])
  })
})

describe('save_deadline', () => {
  it('creates with the next id and fills what the native side would', () => {
    const e = env()
    const saved = previewCommand(e, 'save_deadline', {
      input: input({ theme: '', repeatWeeks: null, endDate: '2026-03-31', photo: 'data:image/jpeg;base64,AAAA' }),
    }) as Deadline
    expect(saved).toMatchObject({
      id: 1,
      uid: 'm1',
      status: 'active',
      completedAt: null,
      createdAt: '2026-03-10T09:15:30',
      updatedAt: '2026-03-10T09:15:30',
      checklist: [],
      attachments: 0,
      dueTime: null,
      notes: null,
      amount: null,
      theme: null,
      repeatWeeks: null,
      endDate: null,
      hasPhoto: true,
    })
    expect(saved).not.toHaveProperty('photo')
    expect(doc(e).seq).toBe(2)
    const second = previewCommand(e, 'save_deadline', { input: input({ title: 'B' }) }) as Deadline
    expect(second.id).toBe(2)
  })

  it('edits in place: later end kept, blank steps dropped, photo removed or replaced', () => {
    const e = env()
    previewCommand(e, 'save_deadline', { input: input({ photo: 'data:image/jpeg;base64,AAAA' }) })
    const edited = previewCommand(e, 'save_deadline', {
      input: input({
        id: 1,
        title: 'CT Golf',
        endDate: '2026-04-03',
        theme: 'vacances-ab12',
        repeatWeeks: 2,
        checklist: [
          { text: 'Appeler', done: true },
          { text: '   ', done: false },
        ],
        removePhoto: true,
      }),
    }) as Deadline
    expect(edited).toMatchObject({
      id: 1,
      title: 'CT Golf',
      endDate: '2026-04-03',
      theme: 'vacances-ab12',
      repeatWeeks: 2,
      checklist: [{ text: 'Appeler', done: true }],
      hasPhoto: false,
      createdAt: '2026-03-10T09:15:30',
    })
    expect(previewCommand(e, 'get_photo', { id: 1 })).toBeNull()
    previewCommand(e, 'save_deadline', { input: input({ id: 1, photo: 'data:image/png;base64,BBBB' }) })
    expect(previewCommand(e, 'get_photo', { id: 1 })).toBe('data:image/png;base64,BBBB')
    // No checklist given: the steps stay.
    expect((snapshot(e).deadlines[0] as Deadline).checklist).toEqual([{ text: 'Appeler', done: true }])
  })

  it('refuses to edit an id that does not exist', () => {
    const e = env()
    expect(() => previewCommand(e, 'save_deadline', { input: input({ id: 42 }) })).toThrow('Échéance introuvable')
    expect(snapshot(e).deadlines).toEqual([])
  })
})

describe('complete, reactivate, delete', () => {
  it('a one-off becomes done and goes first in the history', () => {
    const e = env()
    previewCommand(e, 'save_deadline', { input: input() })
    previewCommand(e, 'save_deadline', { input: input({ title: 'Autre', kind: 'autre', category: 'autre' }) })
    previewCommand(e, 'complete_deadline', { id: 2 })
    const after = previewCommand(e, 'complete_deadline', { id: 1 }) as Deadline
    expect(after).toMatchObject({ status: 'done', completedAt: '2026-03-10T09:15:30' })
    const s = snapshot(e)
    expect(s.history.map((h) => h.deadlineId)).toEqual([1, 2])
    expect(s.history[0]).toEqual({
      id: 4,
      deadlineId: 1,
      kind: 'ct',
      title: 'Contrôle technique',
      category: 'vehicule',
      dueDate: '2026-04-01',
      doneAt: '2026-03-10T09:15:30',
    })
    const back = previewCommand(e, 'reactivate_deadline', { id: 1 }) as Deadline
    expect(back).toMatchObject({ status: 'active', completedAt: null })
  })

  it.each([
    // Moves on by whole periods until after today, each step from the previous result.
    ['2026-03-31', 1, '2026-04-30'],
    ['2026-01-31', 1, '2026-03-28'],
    ['2025-01-15', 1, '2026-03-15'],
    ['2026-03-10', 12, '2027-03-10'],
    ['2026-06-01', 12, '2027-06-01'],
  ])('a renewing deadline due %s every %i months moves to %s', (due, months, next) => {
    const e = env()
    previewCommand(e, 'save_deadline', {
      input: input({ dueDate: due, recurrenceMonths: months, checklist: [{ text: 'a', done: true }] }),
    })
    const after = previewCommand(e, 'complete_deadline', { id: 1 }) as Deadline
    expect(after).toMatchObject({ status: 'active', dueDate: next, completedAt: null })
    expect(after.checklist).toEqual([{ text: 'a', done: false }])
    expect(snapshot(e).history[0]?.dueDate).toBe(due)
  })

  it('fails on an unknown id and deletes with its documents', () => {
    const e = env()
    expect(() => previewCommand(e, 'complete_deadline', { id: 9 })).toThrow('Échéance introuvable')
    expect(() => previewCommand(e, 'set_checklist', { id: 9, steps: [] })).toThrow('Échéance introuvable')
    previewCommand(e, 'save_deadline', { input: input() })
    previewCommand(e, 'add_attachment', { id: 1, name: 'a.pdf', data: 'data:application/pdf;base64,AAAA' })
    previewCommand(e, 'delete_deadline', { id: 1 })
    expect(snapshot(e).deadlines).toEqual([])
    expect(doc(e).files).toEqual([])
  })
})

describe('attachments', () => {
  it('keeps type, size and count, and never lowers the count below 0', () => {
    const e = env()
    previewCommand(e, 'save_deadline', { input: input() })
    const pdf = 'data:application/pdf;base64,' + 'A'.repeat(100)
    const a = previewCommand(e, 'add_attachment', { id: 1, name: 'facture.pdf', data: pdf }) as { id: number }
    const b = previewCommand(e, 'add_attachment', { id: 1, name: 'brut', data: 'AAAA' }) as { id: number }
    const list = previewCommand(e, 'list_attachments', { id: 1 })
    expect(list).toEqual([
      { id: a.id, deadlineId: 1, name: 'facture.pdf', mime: 'application/pdf', size: Math.round(0.75 * pdf.length), createdAt: '2026-03-10T09:15:30' },
      { id: b.id, deadlineId: 1, name: 'brut', mime: 'application/octet-stream', size: 3, createdAt: '2026-03-10T09:15:30' },
    ])
    expect(snapshot(e).deadlines[0]?.attachments).toBe(2)
    expect(previewCommand(e, 'get_attachment_data', { attachmentId: a.id })).toBe(pdf)
    previewCommand(e, 'delete_attachment', { attachmentId: a.id })
    previewCommand(e, 'delete_attachment', { attachmentId: a.id })
    expect(snapshot(e).deadlines[0]?.attachments).toBe(1)
    const stored = doc(e)
    if (stored.deadlines[0]) stored.deadlines[0].attachments = 0
    e.storage.setItem(PREVIEW_KEY, JSON.stringify(stored))
    previewCommand(e, 'delete_attachment', { attachmentId: b.id })
    expect(snapshot(e).deadlines[0]?.attachments).toBe(0)
    expect(() => previewCommand(e, 'get_attachment_data', { attachmentId: 999 })).toThrow('Document introuvable')
  })
})

describe('the other commands', () => {
  it('answers the fixed texts, sample states and nothing for unknown commands', () => {
    const e = env()
    expect(previewCommand(e, 'export_ics')).toBe('Téléchargements/Remdex-agenda.ics')
    expect(previewCommand(e, 'export_backup')).toBe('Téléchargements/Remdex-sauvegarde.json')
    expect(previewCommand(e, 'import_backup', { json: '{}' })).toBe(0)
    expect(previewCommand(e, 'calendar_status')).toMatchObject({ enabled: false, url: null })
    expect(previewCommand(e, 'household_status')).toMatchObject({ folder: null, members: [] })
    expect(previewCommand(e, 'no_such_command')).toBeNull()
  })

  it('set_checklist replaces the steps; reset_all writes the empty document', () => {
    const e = env('http://127.0.0.1/demo')
    const first = snapshot(e).deadlines[0] as Deadline
    const after = previewCommand(e, 'set_checklist', { id: first.id, steps: [{ text: 'Un', done: true }] }) as Deadline
    expect(after.checklist).toEqual([{ text: 'Un', done: true }])
    previewCommand(e, 'reset_all')
    expect(snapshot(e)).toMatchObject({ deadlines: [], history: [], settings: { notifications: '1', notify_hour: '9' } })
  })
})

describe('rollWeekly', () => {
  function weekly(over: Partial<PreviewDoc['deadlines'][number]>): PreviewDoc {
    return {
      deadlines: [
        {
          id: 1,
          kind: 'garde',
          title: 'Garde',
          category: 'agenda',
          dueDate: '2026-02-20',
          dueTime: null,
          startDate: null,
          recurrenceMonths: null,
          reminders: [],
          hint: null,
          notes: null,
          amount: null,
          uid: 'm1',
          checklist: [{ text: 'Sac', done: true }],
          attachments: 0,
          status: 'active',
          completedAt: null,
          createdAt: '2026-01-01T10:00:00',
          updatedAt: '2026-01-01T10:00:00',
          endDate: '2026-02-26',
          theme: null,
          repeatWeeks: 2,
          photo: null,
          ...over,
        },
      ],
      history: [],
      settings: {},
      seq: 2,
      files: [],
    }
  }

  it.each([
    // Last day 26 Feb, 12 days before 10 March: one period of 14 days.
    [{}, '2026-03-06', '2026-03-12', false],
    // Last day 9 March (yesterday): moves one period.
    [{ dueDate: '2026-03-03', endDate: '2026-03-09', repeatWeeks: 1 }, '2026-03-10', '2026-03-16', false],
    // Ends today: stays.
    [{ dueDate: '2026-03-04', endDate: '2026-03-10' }, '2026-03-04', '2026-03-10', true],
    // One-day weekly series five weeks late.
    [{ dueDate: '2026-02-03', endDate: null, repeatWeeks: 1 }, '2026-03-10', null, false],
    // Done series do not move.
    [{ status: 'done' as const }, '2026-02-20', '2026-02-26', true],
  ])('%j', (over, due, end, stepsKept) => {
    const d = weekly(over)
    rollWeekly(d, '2026-03-10')
    const item = d.deadlines[0]
    expect([item?.dueDate, item?.endDate]).toEqual([due, end])
    expect(item?.checklist[0]?.done).toBe(stepsKept)
  })

  it('runs before every snapshot', () => {
    const e = env()
    e.storage.setItem(PREVIEW_KEY, JSON.stringify(weekly({})))
    expect(snapshot(e).deadlines[0]?.dueDate).toBe('2026-03-06')
  })
})
