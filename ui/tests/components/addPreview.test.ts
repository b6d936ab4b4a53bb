import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { kindOf } from '../../src/catalogue'
import AddPreview from '../../src/components/add/AddPreview.vue'
import FoundDates from '../../src/components/add/FoundDates.vue'
import { derive, initialFields, type AddFields } from '../../src/state/addForm'

const TODAY = '2026-03-10'

function preview(id: string, over: Partial<AddFields> = {}) {
  const kind = kindOf(id)
  const fields = { ...initialFields(kind, { date: null, today: TODAY, themes: [] }), ...over }
  return mount(AddPreview, {
    props: { kind, fields, derived: derive(kind, fields, TODAY), today: TODAY, saveLabel: 'Enregistrer', canSave: true },
  })
}

const text = (w: ReturnType<typeof preview>) => w.text().replace(/\s+/g, ' ')

beforeEach(() => setActivePinia(createPinia()))

describe('AddPreview', () => {
  it('warns of a past date and reminds from now on when no reminder is left', () => {
    const w = preview('ct', { answer: '2026-03-01' })
    expect(text(w)).toContain('Date limiteDimanche 1er mars2026 · En retard de 9 jours')
    expect(w.get('.tone-ruby').text()).toBe('En retard de 9 jours')
    expect(text(w)).toContain('Cette date est déjà passée : Remdex vous le rappellera jusqu’à ce que ce soit réglé.')
    expect(text(w)).toContain('Dès maintenant, puis tous les 3 jours')
    expect(w.findAll('li')).toHaveLength(0)
  })

  it('says a warranty has ended, without a renewal line', () => {
    const w = preview('garantie', { answer: '2023-01-01' })
    expect(text(w)).toContain('Cette garantie semble déjà terminée.')
    expect(text(w)).not.toContain('Une fois réglée')
  })

  it('shows a stay from its first to its last day, with no warning for agenda entries', () => {
    const w = preview('vacances', { answer: '2026-03-01', end: '2026-03-07' })
    expect(text(w)).toContain('DuDimanche 1er marsAuSamedi 7 mars2026 · 7 jours')
    expect(text(w)).not.toContain('déjà passée')
  })

  it('lists the reminders to come and the hour-before line for a timed item', () => {
    const w = preview('rendez-vous', { answer: '2026-03-12', time: '14:30' })
    expect(text(w)).toContain('DateJeudi 12 mars2026 · à 14h30 · Dans 2 jours')
    expect(w.findAll('li').map((li) => li.findAll('span').map((s) => s.text()).join(' '))).toEqual(['11 mars 2026 la veille', '12 mars 2026 le jour même', '12 mars 2026 à 13h30 1 heure avant'])
    expect(text(w)).not.toContain('Dès maintenant')
  })

  it('gives a birthday a date, not a deadline, and a yearly line that fits it', () => {
    const w = preview('anniversaire', { answer: '1980-04-02' })
    expect(text(w)).toContain('DateJeudi 2 avril2026 · Dans 23 jours')
    expect(text(w)).not.toContain('Date limite')
    expect(text(w)).toContain('Chaque année, Remdex vous le rappellera à temps.')
    expect(text(w)).not.toContain('Une fois réglée')
  })

  it('shows a repeat and disables the save when told', async () => {
    const w = preview('activite', { answer: '2026-03-11' })
    expect(text(w)).toContain('Chaque semaine')
    await w.setProps({ canSave: false })
    expect(w.get('button').attributes('disabled')).toBeDefined()
  })
})

describe('FoundDates', () => {
  it('names one or several dates, lights the answer and gives back the picked one', async () => {
    const one = mount(FoundDates, { props: { dates: [{ date: '2031-07-15', context: 'VALABLE 15.07.2031', score: 1 }], answer: '2031-07-15' } })
    expect(one.text()).toContain('Date trouvée : touchez-la pour la choisir.')
    expect(one.get('button').attributes()).toMatchObject({ title: 'VALABLE 15.07.2031', 'aria-pressed': 'true' })
    const two = mount(FoundDates, {
      props: {
        dates: [
          { date: '2031-07-15', context: 'a', score: 2 },
          { date: '2021-07-12', context: 'b', score: 1 },
        ],
        answer: '2026-01-01',
      },
    })
    expect(two.text()).toContain('Dates trouvées : touchez la bonne.')
    expect(two.findAll('button').map((b) => [b.text(), b.attributes('aria-pressed')])).toEqual([
      ['Mardi 15 juillet 2031', 'false'],
      ['Lundi 12 juillet 2021', 'false'],
    ])
    await two.findAll('button')[1]!.trigger('click')
    expect(two.emitted('pick')).toEqual([['2021-07-12']])
    expect(mount(FoundDates, { props: { dates: [], answer: '' } }).html()).toBe('<!--v-if-->')
  })
})
