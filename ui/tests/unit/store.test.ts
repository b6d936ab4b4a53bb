import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { call, setTransport } from '../../src/state/call'
import { completeWithCelebration } from '../../src/state/complete'
import { useBurst } from '../../src/state/burst'
import { askFirstSnapshot } from '../../src/state/firstSnapshot'
import { applyLang } from '../../src/state/i18n'
import { useRemdex } from '../../src/state/remdex'
import { useSheet } from '../../src/state/sheet'
import { beginFirstLoad, startApp } from '../../src/state/startup'
import { useToasts } from '../../src/state/toasts'
import type { Deadline } from '../../src/state/types'
import { deadline, fakeBridge, snapshot, type Handler } from './helpers'

beforeEach(() => {
  setActivePinia(createPinia())
  applyLang('fr')
})
afterEach(() => {
  setTransport(null)
  delete window.__REMDEX__
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function install(handlers: Record<string, Handler>) {
  const fake = fakeBridge(handlers)
  window.__REMDEX__ = fake.bridge
  setTransport(null)
  return fake
}

// today 2026-03-10
const items: Deadline[] = [
  deadline({ id: 1, title: 'Overdue', dueDate: '2026-03-08' }),
  deadline({ id: 2, title: 'Today', dueDate: '2026-03-10' }),
  deadline({ id: 3, title: 'In 7', dueDate: '2026-03-17' }),
  deadline({ id: 4, title: 'In 8', dueDate: '2026-03-18' }),
  deadline({ id: 5, title: 'In 30', dueDate: '2026-04-09' }),
  deadline({ id: 6, title: 'In 31', dueDate: '2026-04-10' }),
  deadline({ id: 7, title: 'Done', dueDate: '2026-03-01', status: 'done' }),
  deadline({ id: 8, title: 'Trip ended yesterday', category: 'agenda', dueDate: '2026-03-02', endDate: '2026-03-09' }),
  deadline({ id: 9, title: 'Trip ends today', category: 'agenda', dueDate: '2026-03-03', endDate: '2026-03-10' }),
  deadline({ id: 10, title: 'Party last week', category: 'agenda', dueDate: '2026-03-01' }),
  deadline({ id: 11, title: 'Same day as 2', dueDate: '2026-03-10' }),
]

describe('derived lists', () => {
  beforeEach(async () => {
    install({ get_snapshot: () => snapshot({ deadlines: items, settings: { user_name: 'Lou' } }) })
    await useRemdex().load()
  })

  const ids = (list: Deadline[]) => list.map((d) => d.id)

  it('sorts active items by due date, ties in snapshot order, and drops finished agenda entries', () => {
    const r = useRemdex()
    expect(r.loaded).toBe(true)
    expect(ids(r.agendaItems)).toEqual([10, 8, 9, 1, 2, 11, 3, 4, 5, 6])
    expect(ids(r.active)).toEqual([9, 1, 2, 11, 3, 4, 5, 6])
    expect(ids(r.tasks)).toEqual([1, 2, 11, 3, 4, 5, 6])
    expect(ids(r.done)).toEqual([7])
  })

  it('counts overdue in urgent but not in within30, today in both', () => {
    const r = useRemdex()
    expect(ids(r.overdue)).toEqual([1])
    expect(ids(r.urgent)).toEqual([1, 2, 11, 3])
    expect(ids(r.within30)).toEqual([2, 11, 3, 4, 5])
    expect(r.next?.id).toBe(1)
    expect(r.userName).toBe('Lou')
  })

  it('caches lists until their inputs change', async () => {
    const r = useRemdex()
    const first = r.active
    expect(r.active).toBe(first)
    r.today = '2026-03-11'
    expect(r.active).not.toBe(first)
    expect(ids(r.active)).toEqual([1, 2, 11, 3, 4, 5, 6])
  })

  it('has no next and an empty name when there is nothing', async () => {
    install({ get_snapshot: () => snapshot() })
    const r = useRemdex()
    await r.load()
    expect([r.next, r.userName, r.active.length]).toEqual([null, '', 0])
  })
})

describe('operations', () => {
  it('send their command, then reload the snapshot', async () => {
    let data = [deadline({ id: 1 })]
    const fake = install({
      get_snapshot: () => snapshot({ deadlines: data }),
      save_deadline: (a) => {
        const saved = deadline({ id: 2, title: (a.input as { title: string }).title })
        data = [...data, saved]
        return saved
      },
      complete_deadline: () => deadline({ id: 1, status: 'done' }),
      reactivate_deadline: () => deadline({ id: 1 }),
      delete_deadline: () => null,
    })
    const r = useRemdex()
    const saved = await r.save({ kind: 'autre', title: 'Neuf', category: 'autre', dueDate: '2026-04-01', reminders: [] })
    expect(saved.title).toBe('Neuf')
    expect(r.deadlines.map((d) => d.id)).toEqual([1, 2])
    expect((await r.complete(1)).status).toBe('done')
    await r.reactivate(1)
    await r.remove(2)
    expect(fake.calls.map((c) => c.cmd)).toEqual([
      'save_deadline',
      'get_snapshot',
      'complete_deadline',
      'get_snapshot',
      'reactivate_deadline',
      'get_snapshot',
      'delete_deadline',
      'get_snapshot',
    ])
    expect(fake.calls[0]?.args).toEqual({
      input: { kind: 'autre', title: 'Neuf', category: 'autre', dueDate: '2026-04-01', reminders: [] },
    })
    expect(fake.calls[2]?.args).toEqual({ id: 1 })
  })

  it('setSetting and setChecklist patch the local copy without reloading', async () => {
    const fake = install({
      get_snapshot: () => snapshot({ deadlines: [deadline({ id: 1 }), deadline({ id: 2 })], settings: { a: '1' } }),
      set_setting: () => null,
      set_checklist: (a) => deadline({ id: 2, checklist: a.steps as Deadline['checklist'] }),
      get_photo: () => 'data:image/jpeg;base64,AA',
    })
    const r = useRemdex()
    await r.load()
    await r.setSetting('user_name', 'Lou')
    await r.setChecklist(2, [{ text: 'x', done: true }])
    expect(r.settings).toEqual({ a: '1', user_name: 'Lou' })
    expect(r.deadlines[1]?.checklist).toEqual([{ text: 'x', done: true }])
    expect(r.deadlines[0]?.checklist).toEqual([])
    expect(await r.getPhoto(1)).toBe('data:image/jpeg;base64,AA')
    expect(fake.calls.filter((c) => c.cmd === 'get_snapshot')).toHaveLength(1)
    expect(fake.calls.find((c) => c.cmd === 'set_setting')?.args).toEqual({ key: 'user_name', value: 'Lou' })
  })

  it('let failures through with the native text; a failed first load leaves loaded false', async () => {
    install({
      get_snapshot: () => Promise.reject('Base de données indisponible'),
      delete_deadline: () => {
        throw new Error('Échéance introuvable')
      },
    })
    const r = useRemdex()
    await expect(r.load()).rejects.toThrow('Base de données indisponible')
    expect(r.loaded).toBe(false)
    await expect(r.remove(3)).rejects.toThrow('Échéance introuvable')
    await expect(call('nope')).rejects.toBeInstanceOf(Error)
  })
})

describe('transport', () => {
  it('uses the preview store in browser storage without a bridge', async () => {
    localStorage.clear()
    const snap = await call<{ platform: string }>('get_snapshot')
    expect(snap.platform).toBe('browser')
    expect(localStorage.getItem('remdex-preview')).not.toBeNull()
  })

  it('keeps the transport it chose first', async () => {
    install({ get_snapshot: () => snapshot() })
    expect((await call<{ platform: string }>('get_snapshot')).platform).toBe('linux')
    delete window.__REMDEX__
    expect((await call<{ platform: string }>('get_snapshot')).platform).toBe('linux')
  })
})

describe('completeWithCelebration', () => {
  it.each([
    [deadline({ id: 1, status: 'done' }), '«\u00a0Facture\u00a0» est rangé dans l’historique.'],
    [deadline({ id: 1, dueDate: '2027-03-01' }), 'Remdex a déjà prévu la prochaine fois : le 1er mars 2027.'],
  ])('celebrates, completes and says what comes next', async (after, body) => {
    install({ complete_deadline: () => after, get_snapshot: () => snapshot({ deadlines: [after] }) })
    const returned = await completeWithCelebration({ id: 1, title: 'Facture' }, null)
    expect(returned).toEqual(after)
    expect(useBurst().n).toBe(1)
    expect(useToasts().toasts).toEqual([{ id: 1, tone: 'jade', title: 'Bravo, c’est réglé ✦', body }])
  })

  it('puts the burst at the pointer', async () => {
    install({ complete_deadline: () => deadline({ id: 1, status: 'done' }), get_snapshot: () => snapshot() })
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1000)
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(500)
    await completeWithCelebration({ id: 1, title: 'X' }, { clientX: 250, clientY: 100 })
    expect([useBurst().x, useBurst().y]).toEqual([0.25, 0.2])
    useBurst().celebrate()
    expect([useBurst().n, useBurst().x, useBurst().y]).toEqual([2, 0.5, 0.45])
  })
})

describe('toasts and sheet', () => {
  it('numbers toasts, removes them after their duration or at once', () => {
    vi.useFakeTimers()
    const toasts = useToasts()
    const a = toasts.push({ title: 'A' })
    const b = toasts.push({ title: 'B', tone: 'ruby' }, 12_000)
    expect(toasts.toasts.map((x) => [x.id, x.tone])).toEqual([
      [a, 'gold'],
      [b, 'ruby'],
    ])
    vi.advanceTimersByTime(5200)
    expect(toasts.toasts.map((x) => x.id)).toEqual([b])
    toasts.dismiss(b)
    expect(toasts.toasts).toEqual([])
    expect(toasts.push({ title: 'C' })).toBe(3)
  })

  it('opens and closes the sheet', () => {
    const sheet = useSheet()
    sheet.open(4)
    expect(sheet.openId).toBe(4)
    sheet.close()
    expect(sheet.openId).toBeNull()
  })
})

describe('start sequence', () => {
  function nativeApp(settings: Record<string, string>) {
    return install({
      get_snapshot: () => snapshot({ settings }),
      set_setting: () => null,
      app_info: () => ({ version: '1.3.0', installKind: 'installer' }),
      pending_update: () => null,
    })
  }

  it('writes the page language when the setting is missing or unreadable', async () => {
    for (const stored of [undefined, 'de']) {
      setActivePinia(createPinia())
      const fake = nativeApp(stored ? { lang: stored } : {})
      const stop = await startApp()
      await vi.waitFor(() => expect(fake.calls.find((c) => c.cmd === 'set_setting')?.args).toEqual({ key: 'lang', value: 'fr' }))
      stop()
    }
  })

  it('opens the sheet, or the list, that a notification names', async () => {
    const fake = nativeApp({ lang: 'fr' })
    const lists: number[] = []
    const stop = await startApp(() => lists.push(1))
    await vi.waitFor(() => expect(fake.count('open-deadline')).toBe(1))
    const loads = () => fake.calls.filter((c) => c.cmd === 'get_snapshot').length
    const before = loads()
    fake.emit('open-deadline', { id: 7 })
    await vi.waitFor(() => expect(useSheet().openId).toBe(7))
    expect(loads()).toBe(before + 1)
    fake.emit('open-deadline', { id: null })
    expect(lists).toEqual([1])
    stop()
  })

  it('reloads into the stored language when it differs', async () => {
    const reload = vi.fn()
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload } as Location)
    const fake = nativeApp({ lang: 'nl' })
    await startApp()
    expect(reload).toHaveBeenCalledTimes(1)
    expect(localStorage.getItem('remdex-lang')).toBe('nl')
    expect(fake.calls.map((c) => c.cmd)).toEqual(['get_snapshot'])
  })

  it('takes up the snapshot asked for before the frame was mounted, without asking twice', async () => {
    const fake = nativeApp({ lang: 'fr' })
    beginFirstLoad()
    const stop = await startApp()
    expect(useRemdex().loaded).toBe(true)
    expect(fake.calls.filter((c) => c.cmd === 'get_snapshot')).toHaveLength(1)
    stop()
    // A later start (another page life in the same test run) asks again.
    setActivePinia(createPinia())
    const again = nativeApp({ lang: 'fr' })
    ;(await startApp())()
    expect(again.calls.filter((c) => c.cmd === 'get_snapshot')).toHaveLength(1)
  })

  it('takes up the snapshot the first script asked for before the app code was loaded', async () => {
    const fake = nativeApp({ lang: 'fr' })
    askFirstSnapshot()
    beginFirstLoad()
    const stop = await startApp()
    expect(useRemdex().loaded).toBe(true)
    expect(fake.calls.filter((c) => c.cmd === 'get_snapshot')).toHaveLength(1)
    // Taken once: the next load asks anew.
    await useRemdex().load()
    expect(fake.calls.filter((c) => c.cmd === 'get_snapshot')).toHaveLength(2)
    stop()
  })

  it('reloads on the native events, on focus and when the page shows again', async () => {
    const fake = nativeApp({ lang: 'fr' })
    const stop = await startApp()
    const loads = () => fake.calls.filter((c) => c.cmd === 'get_snapshot').length
    await vi.waitFor(() => expect(fake.count('alerts-updated')).toBe(1))
    fake.emit('alerts-updated', { urgent: 1, overdue: 0 })
    fake.emit('data-changed', { added: 1, updated: 0, deleted: 0 })
    window.dispatchEvent(new Event('focus'))
    document.dispatchEvent(new Event('visibilitychange'))
    await vi.waitFor(() => expect(loads()).toBe(5))
    stop()
    window.dispatchEvent(new Event('focus'))
    fake.emit('alerts-updated', {})
    await new Promise((r) => setTimeout(r, 10))
    expect(loads()).toBe(5)
    expect(fake.calls.some((c) => c.cmd === 'set_setting')).toBe(false)
  })
})

describe('a snapshot that crosses a write', () => {
  it('is asked for again rather than put back over a setting written meanwhile', async () => {
    const stored: Record<string, string> = { notifications: '1' }
    const held: Array<() => void> = []
    const fake = install({
      // The first snapshot is read before the write and answered after it.
      get_snapshot: () => {
        const settings = { ...stored }
        return held.length === 0 && fake.calls.filter((c) => c.cmd === 'get_snapshot').length === 1
          ? new Promise((resolve) => held.push(() => resolve(snapshot({ settings }))))
          : snapshot({ settings })
      },
      set_setting: ({ key, value }) => {
        stored[key as string] = value as string
        return null
      },
    })
    const r = useRemdex()
    const loading = r.load()
    await r.setSetting('notifications', '0')
    expect(r.settings.notifications).toBe('0')
    held.forEach((release) => release())
    await loading
    expect(r.settings.notifications).toBe('0')
    expect(fake.calls.filter((c) => c.cmd === 'get_snapshot')).toHaveLength(2)
  })
})
