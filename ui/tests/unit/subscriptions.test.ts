import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setTransport } from '../../src/state/call'
import { applyLang, t } from '../../src/state/i18n'
import {
  looksLikeCalendarAddress,
  nameFromAddress,
  nameFromFile,
  sortedSubscriptions,
  useSubscriptions,
  type Subscription,
} from '../../src/state/subscriptions'
import { fakeBridge, type Handler } from './helpers'

beforeEach(() => {
  setActivePinia(createPinia())
  applyLang('fr')
})
afterEach(() => {
  setTransport(null)
  delete window.__REMDEX__
})

function install(handlers: Record<string, Handler>) {
  const fake = fakeBridge(handlers)
  window.__REMDEX__ = fake.bridge
  setTransport(null)
  return fake
}

function sub(id: number, name: string, extra: Partial<Subscription> = {}): Subscription {
  return { id, name, url: `https://x.example/${id}.ics`, themeId: 'ecole', eventCount: 3, lastRead: '2026-03-10T09:00:00', error: null, ...extra }
}

describe('addresses and names offered', () => {
  it.each([
    ['webcal://ecole.example/agenda.ics', true],
    ['WEBCALS://ecole.example/a', true],
    ['  https://marie:secret@club.example/cal?x=1 ', true],
    ['http://127.0.0.1:8080/a.ics', true],
    ['ftp://ecole.example/agenda.ics', false],
    ['ecole.example/agenda.ics', false],
    ['https://', false],
    ['https://ecole example/a.ics', false],
  ])('looksLikeCalendarAddress(%j) is %s', (text, ok) => expect(looksLikeCalendarAddress(text)).toBe(ok))

  it.each([
    ['webcal://www.ecole.example/agenda.ics', 'ecole.example'],
    ['https://marie:pw@club.example:8443/cal', 'club.example'],
    ['pas une adresse', ''],
  ])('nameFromAddress(%j)', (text, name) => expect(nameFromAddress(text)).toBe(name))

  it.each([
    ['Vacances 2026.ics', 'Vacances 2026'],
    ['roster.ICS', 'roster'],
    ['agenda', 'agenda'],
  ])('nameFromFile(%j)', (file, name) => expect(nameFromFile(file)).toBe(name))

  it('sorts by name without regard to accents or case, then by id', () => {
    const list = [sub(3, 'Zumba'), sub(1, 'école'), sub(2, 'Club'), sub(4, 'Ecole')]
    expect(sortedSubscriptions(list).map((x) => x.id)).toEqual([2, 1, 4, 3])
  })
})

describe('the store', () => {
  it('sends the contract’s arguments and keeps the list the core answers', async () => {
    const fake = install({
      calendar_subscriptions: () => [sub(2, 'Club')],
      calendar_subscribe: (args) => sub(5, String(args?.name), { url: String(args?.url) }),
      calendar_import: (args) => sub(6, String(args?.name), { url: null }),
      calendar_refresh: () => [sub(2, 'Club', { error: 'Le serveur a répondu 500' })],
      calendar_unsubscribe: () => null,
    })
    const store = useSubscriptions()
    await store.load()
    await store.subscribe(' webcal://ecole.example/a.ics ', ' École ', 'ecole')
    await store.importFile('BEGIN:VCALENDAR', 'Roster', 'travail')
    expect(store.list.map((x) => x.name)).toEqual(['Club', 'École', 'Roster'])
    await store.refresh(2)
    expect(store.list.map((x) => x.error)).toEqual(['Le serveur a répondu 500'])
    expect(store.reading).toEqual([])
    await store.remove(2)
    expect(store.list).toEqual([])
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['calendar_subscriptions', {}],
      ['calendar_subscribe', { url: 'webcal://ecole.example/a.ics', name: 'École', themeId: 'ecole' }],
      ['calendar_import', { text: 'BEGIN:VCALENDAR', name: 'Roster', themeId: 'travail' }],
      ['calendar_refresh', { id: 2 }],
      ['calendar_unsubscribe', { id: 2 }],
    ])
  })

  it('leaves nothing marked as reading when a reading fails', async () => {
    install({ calendar_refresh: () => { throw new Error('Base de données indisponible') } })
    const store = useSubscriptions()
    store.list = [sub(1, 'A'), sub(2, 'B')]
    await expect(store.refresh(null)).rejects.toThrow('Base de données indisponible')
    expect(store.reading).toEqual([])
  })
})

describe('texts', () => {
  it.each(['en', 'nl'] as const)('the core’s errors read in %s', (lang) => {
    applyLang(lang)
    for (const text of ['Adresse d’agenda invalide', 'Ce fichier n’est pas un agenda (iCalendar)', 'Agenda trop volumineux', 'Autres agendas'])
      expect(t(text)).not.toBe(text)
  })
})
