import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import DeadlineSheet from '../../src/components/sheet/DeadlineSheet.vue'
import { setTransport } from '../../src/state/call'
import { useRemdex } from '../../src/state/remdex'
import { useSheet } from '../../src/state/sheet'
import { useToasts } from '../../src/state/toasts'
import type { Deadline } from '../../src/state/types'
import { deadline, fakeBridge, snapshot } from '../unit/helpers'

function install(items: Deadline[], extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  let list = items
  const fake = fakeBridge({
    get_snapshot: () => snapshot({ deadlines: list }),
    list_attachments: () => [],
    get_photo: () => null,
    reactivate_deadline: (a) => {
      list = list.map((d) => (d.id === a.id ? { ...d, status: 'active' as const, completedAt: null } : d))
      return list.find((d) => d.id === a.id)
    },
    delete_deadline: (a) => {
      list = list.filter((d) => d.id !== a.id)
      return null
    },
    ...extra,
  })
  window.__REMDEX__ = fake.bridge
  setTransport(null)
  return fake
}

async function openOn(id: number) {
  await useRemdex().load()
  const wrapper = mount(DeadlineSheet, { attachTo: document.body })
  useSheet().open(id)
  await flushPromises()
  return wrapper
}

function button(name: string): HTMLButtonElement {
  const found = [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find(
    (b) => (b.getAttribute('aria-label') ?? b.textContent?.trim()) === name,
  )
  if (!found) throw new Error(`no button ${name}`)
  return found
}

function footer(): string[] {
  return [...document.querySelectorAll('.sheet__foot button')].map((b) => b.getAttribute('aria-label') ?? b.textContent?.trim() ?? '')
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  setTransport(null)
  delete window.__REMDEX__
  document.body.innerHTML = ''
})

describe('DeadlineSheet footer', () => {
  it.each([
    ['an active deadline', { category: 'autre' }, ['Supprimer', 'Modifier', "C'est fait"]],
    ['a settled deadline', { category: 'autre', status: 'done' as const }, ['Supprimer', 'Modifier', 'Réactiver']],
    ['an agenda entry', { category: 'agenda', kind: 'evenement' }, ['Supprimer', 'Modifier', 'Fermer']],
  ])('offers the right buttons for %s', async (_, over, buttons) => {
    install([deadline({ id: 1, ...over })])
    await openOn(1)
    expect(footer()).toEqual(buttons)
  })

  it('reactivates a settled deadline', async () => {
    const fake = install([deadline({ id: 3, status: 'done', completedAt: '2026-03-01T10:00:00' })])
    await openOn(3)
    button('Réactiver').click()
    await flushPromises()
    expect(fake.calls.filter((c) => c.cmd === 'reactivate_deadline').map((c) => c.args)).toEqual([{ id: 3 }])
    expect(footer()).toContain("C'est fait")
  })

  it('asks about the whole series for a weekly entry, and deletes it with its toast', async () => {
    install([deadline({ id: 4, category: 'agenda', kind: 'activite', title: 'Piscine', repeatWeeks: 1 })])
    await openOn(4)
    button('Supprimer').click()
    await flushPromises()
    expect(document.querySelector('.sheet__ask')?.textContent).toBe('Supprimer toute la série ?')
    button('Supprimer').click()
    await flushPromises()
    expect(useSheet().openId).toBeNull()
    expect(useToasts().toasts.map((x) => [x.title, x.body])).toEqual([
      ['Événement supprimé', '«\u00a0Piscine\u00a0» ne vous sera plus rappelée.'],
    ])
  })

  it('shows a failed save as a toast and stays in edit mode', async () => {
    install([deadline({ id: 5 })], {
      save_deadline: () => {
        throw new Error('La date est invalide')
      },
    })
    await openOn(5)
    button('Modifier').click()
    await flushPromises()
    button('Enregistrer').click()
    await flushPromises()
    expect(useToasts().toasts.map((x) => [x.tone, x.title])).toEqual([['ruby', 'La date est invalide']])
    expect(footer()).toEqual(['Annuler', 'Enregistrer'])
  })
})

describe('DeadlineSheet view', () => {
  it.each([
    ['an agenda entry without reminders', { category: 'agenda', kind: 'evenement', reminders: [] }, 'Pas de rappel pour cet événement.'],
    ['an agenda entry whose reminders are past', { category: 'agenda', kind: 'evenement', reminders: [30], dueDate: '2026-03-20' }, 'Pas d’autre rappel pour celui-ci.'],
    [
      'an overdue deadline',
      { dueDate: '2026-03-01' },
      'Les rappels prévus sont passés : Remdex vous relancera tous les 3 jours tant que ce n’est pas réglé.',
    ],
  ])('says what comes for %s', async (_, over, text) => {
    install([deadline({ id: 6, ...over })])
    await openOn(6)
    expect(document.querySelector('.sheet-view__reminders')?.textContent).toContain(text)
  })
})

// A tick shows at once; answers that come back late never put back an older state, a failure does.
describe('the checklist of a sheet', () => {
  type Pending = { resolve: () => void; reject: (e: Error) => void }
  function withChecklist() {
    const pending: Pending[] = []
    let stored = [
      { text: 'Prendre rendez-vous', done: false },
      { text: 'Rassembler les papiers', done: false },
    ]
    install([deadline({ id: 3, checklist: stored })], {
      set_checklist: (a) =>
        new Promise((resolve, reject) => {
          pending.push({
            resolve: () => {
              stored = a.steps as typeof stored
              resolve({ ...deadline({ id: 3 }), checklist: stored })
            },
            reject,
          })
        }),
    })
    return pending
  }
  const ticks = () => [...document.querySelectorAll('.checklist [role="checkbox"]')].map((b) => b.getAttribute('aria-checked'))
  const box = (i: number) => document.querySelectorAll<HTMLButtonElement>('.checklist [role="checkbox"]')[i]

  it('shows two ticks at once and keeps both while the first answer lands', async () => {
    const pending = withChecklist()
    await openOn(3)
    box(0)?.click()
    await flushPromises()
    box(1)?.click()
    await flushPromises()
    expect(ticks()).toEqual(['true', 'true'])
    pending[0]?.resolve()
    await flushPromises()
    expect(ticks()).toEqual(['true', 'true'])
    pending[1]?.resolve()
    await flushPromises()
    expect(ticks()).toEqual(['true', 'true'])
  })

  it('puts a tick back with a toast when its save fails', async () => {
    const pending = withChecklist()
    await openOn(3)
    box(1)?.click()
    await flushPromises()
    expect(ticks()).toEqual(['false', 'true'])
    pending[0]?.reject(new Error('Base de données verrouillée'))
    await flushPromises()
    expect(ticks()).toEqual(['false', 'false'])
    expect(useToasts().toasts.map((x) => [x.tone, x.title, x.body])).toEqual([['ruby', 'Impossible d’enregistrer les étapes', 'Base de données verrouillée']])
  })
})
