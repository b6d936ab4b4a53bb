import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useAddForm } from '../../src/state/addForm'
import { setTransport } from '../../src/state/call'
import { useRemdex } from '../../src/state/remdex'
import { useToasts } from '../../src/state/toasts'
import { deadline, fakeBridge, snapshot, type Handler } from './helpers'

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  setTransport(null)
  delete window.__REMDEX__
})

async function ready(handlers: Record<string, Handler>) {
  const fake = fakeBridge({ get_snapshot: () => snapshot(), ...handlers })
  window.__REMDEX__ = fake.bridge
  setTransport(null)
  await useRemdex().load()
  return fake
}

describe('saving from the add form', () => {
  it('sends each pending document after the save, goes on after a failed one, then reloads', async () => {
    let sent = 0
    const fake = await ready({
      save_deadline: () => deadline({ id: 7 }),
      add_attachment: (a) => {
        sent += 1
        if (a.name === 'b.pdf') throw new Error('Document trop lourd (20 Mo maximum)')
        return { id: sent }
      },
    })
    const form = useAddForm()
    form.open({ kind: 'garantie', queue: [], date: null })
    form.fields!.documents = [new File(['a'], 'a.txt', { type: 'text/plain' }), new File(['b'], 'b.pdf'), new File(['c'], 'c.txt', { type: 'text/plain' })]
    await form.save()
    const cmds = fake.calls.map((c) => c.cmd)
    expect(cmds).toEqual(['get_snapshot', 'save_deadline', 'get_snapshot', 'add_attachment', 'add_attachment', 'add_attachment', 'get_snapshot'])
    expect(fake.calls.filter((c) => c.cmd === 'add_attachment').map((c) => [c.args.id, c.args.name, String(c.args.data).slice(0, 22)])).toEqual([
      [7, 'a.txt', 'data:text/plain;base64'],
      [7, 'b.pdf', 'data:application/octet'],
      [7, 'c.txt', 'data:text/plain;base64'],
    ])
    expect(useToasts().toasts.map((t) => [t.tone, t.title, t.body])).toEqual([['ruby', 'Impossible d’ajouter le document', 'Document trop lourd (20 Mo maximum)']])
    expect(form.step).toBe('done')
  })

  it('keeps the form after a failed save, and the queue moves on after a good one', async () => {
    let fail = true
    await ready({
      save_deadline: () => {
        if (fail) throw new Error('Date invalide : x')
        return deadline({ id: 1 })
      },
    })
    const form = useAddForm()
    form.open({ kind: null, queue: ['ct', 'eid'], date: null })
    form.fields!.notes = 'à garder'
    await form.save()
    expect([form.step, form.kind?.id, form.fields?.notes, form.saving, form.queue]).toEqual(['answer', 'ct', 'à garder', false, ['ct', 'eid']])
    expect(useToasts().toasts.at(-1)).toMatchObject({ tone: 'ruby', title: 'Impossible d’enregistrer', body: 'Date invalide : x' })
    fail = false
    await form.save()
    expect([form.step, form.kind?.id, form.queue, form.fields?.notes]).toEqual(['answer', 'eid', ['eid'], ''])
    expect(useToasts().toasts.at(-1)).toMatchObject({ tone: 'jade', title: '«\u00a0Contrôle technique\u00a0» est sous surveillance ✦', body: 'Passons au suivant.' })
  })

  it('runs one save at a time', async () => {
    let release: () => void = () => {}
    const fake = await ready({ save_deadline: () => new Promise((r) => (release = () => r(deadline({ id: 3 })))) })
    const form = useAddForm()
    form.open({ kind: 'ct', queue: [], date: null })
    const first = form.save()
    await Promise.resolve()
    expect(form.canSave).toBe(false)
    await form.save()
    release()
    await first
    expect(fake.calls.filter((c) => c.cmd === 'save_deadline')).toHaveLength(1)
  })
})
