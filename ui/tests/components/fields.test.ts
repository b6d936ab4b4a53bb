import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import AmountField from '../../src/components/fields/AmountField.vue'
import DateField from '../../src/components/fields/DateField.vue'
import PendingDocuments from '../../src/components/documents/PendingDocuments.vue'
import PhotoPicker from '../../src/components/documents/PhotoPicker.vue'
import RecurrenceSelect from '../../src/components/fields/RecurrenceSelect.vue'
import ReminderChips from '../../src/components/fields/ReminderChips.vue'
import TimeField from '../../src/components/fields/TimeField.vue'
import { applyLang } from '../../src/state/i18n'
import { useRemdex } from '../../src/state/remdex'
import { useToasts } from '../../src/state/toasts'

beforeEach(() => {
  setActivePinia(createPinia())
  useRemdex().today = '2026-03-10'
})
afterEach(() => {
  applyLang('fr')
  document.body.innerHTML = ''
})

/** Mounts a field bound to a ref, as a page does with v-model. */
function bound<T>(component: unknown, start: T, extra: Record<string, unknown> = {}) {
  const value = ref(start) as { value: T }
  const wrapper = mount(
    defineComponent({
      setup: () => () =>
        h(component as never, { modelValue: value.value, 'onUpdate:modelValue': (v: T) => (value.value = v), ...extra }),
    }),
    { attachTo: document.body },
  )
  return { wrapper, value }
}

function options(w: VueWrapper, name: string): string[] {
  return w.get(`select[aria-label="${name}"]`).findAll('option').map((o) => o.text())
}

describe('DateField', () => {
  it('shows days of the month with "1er", capitalised months and the years around the current one', async () => {
    const { wrapper } = bound(DateField, '2026-02-10', { label: 'Date limite' })
    expect(wrapper.get('[role="group"]').attributes('aria-label')).toBe('Date limite')
    const days = options(wrapper, 'Jour')
    expect([days.length, days[0], days[1]]).toEqual([28, '1er', '2'])
    expect(options(wrapper, 'Mois').slice(0, 3)).toEqual(['Janvier', 'Février', 'Mars'])
    const years = options(wrapper, 'Année')
    expect([years[0], years.at(-1)]).toEqual(['2014', '2038'])
  })

  it('switching 31 January to February gives the 28th, and the day list follows', async () => {
    const { wrapper, value } = bound(DateField, '2026-01-31')
    await wrapper.get('select[aria-label="Mois"]').setValue('2')
    expect(value.value).toBe('2026-02-28')
    await nextTick()
    expect(options(wrapper, 'Jour')).toHaveLength(28)
    await wrapper.get('select[aria-label="Année"]').setValue('2028')
    expect(value.value).toBe('2028-02-28')
    await wrapper.get('select[aria-label="Jour"]').setValue('29')
    expect(value.value).toBe('2028-02-29')
  })

  it('offers a birth year far back, and reads an empty value as 1 January', () => {
    expect(options(bound(DateField, '1990-05-03').wrapper, 'Année')[0]).toBe('1990')
    const empty = bound(DateField, '').wrapper
    expect(empty.get<HTMLSelectElement>('select[aria-label="Mois"]').element.value).toBe('1')
    expect(empty.get<HTMLSelectElement>('select[aria-label="Année"]').element.value).toBe('2026')
  })

  it.each([
    ['en', ['Day', 'Month', 'Year'], '1', 'December'],
    ['nl', ['Dag', 'Maand', 'Jaar'], '1', 'december'],
  ] as const)('in %s names its pickers and writes the first day and the months its own way', (id, names, first, december) => {
    applyLang(id)
    const { wrapper } = bound(DateField, '2026-12-01')
    expect(wrapper.findAll('select').map((s) => s.attributes('aria-label'))).toEqual(names)
    expect(options(wrapper, names[0])[0]).toBe(first)
    expect(options(wrapper, names[1])[11]).toBe(december)
  })
})

describe('TimeField', () => {
  it('offers 24 hours and the quarters plus the value’s own minutes', async () => {
    const { wrapper, value } = bound(TimeField, '09:20')
    const hours = options(wrapper, 'Heures')
    expect([hours.length, hours[0], hours[23]]).toEqual([24, '0 h', '23 h'])
    expect(options(wrapper, 'Minutes')).toEqual(['00', '15', '20', '30', '45'])
    await wrapper.get('select[aria-label="Heures"]').setValue('14')
    expect(value.value).toBe('14:20')
    await wrapper.get('select[aria-label="Minutes"]').setValue('45')
    expect(value.value).toBe('14:45')
  })

  it.each([
    ['en', 'Hours', ['00', '07', '23']],
    ['nl', 'Uren', ['00', '07', '23']],
  ] as const)('in %s writes the hours as the language does before the minutes', (id, name, shown) => {
    applyLang(id)
    const hours = options(bound(TimeField, '07:00').wrapper, name)
    expect([hours[0], hours[7], hours[23]]).toEqual(shown)
  })

  it('reads a value that is not a time as 9:00', () => {
    const { wrapper } = bound(TimeField, 'n’importe')
    expect(wrapper.get<HTMLSelectElement>('select[aria-label="Heures"]').element.value).toBe('9')
    expect(wrapper.get<HTMLSelectElement>('select[aria-label="Minutes"]').element.value).toBe('0')
  })
})

describe('RecurrenceSelect', () => {
  it('lists every rhythm, marks the chosen one, and keeps one chosen', async () => {
    const { wrapper, value } = bound<number | null>(RecurrenceSelect, 12)
    const chips = wrapper.findAll('button')
    expect(chips.map((c) => c.text())).toEqual([
      'Une seule fois',
      'Chaque mois',
      'Tous les 3 mois',
      'Tous les 6 mois',
      'Chaque année',
      'Tous les 2 ans',
      'Tous les 3 ans',
      'Tous les 5 ans',
      'Tous les 7 ans',
      'Tous les 10 ans',
    ])
    expect(chips.filter((c) => c.attributes('aria-pressed') === 'true').map((c) => c.text())).toEqual(['Chaque année'])
    await chips[0]?.trigger('click')
    expect(value.value).toBeNull()
    await nextTick()
    await wrapper.findAll('button')[0]?.trigger('click')
    expect(value.value).toBeNull()
    await wrapper.findAll('button')[9]?.trigger('click')
    expect(value.value).toBe(120)
  })

  it('is one tab stop that enters on the chosen chip (the arrow keys move within, checked in Chromium)', async () => {
    const { wrapper } = bound<number | null>(RecurrenceSelect, 6)
    await flushPromises()
    expect(wrapper.get('[role="group"]').attributes('tabindex')).toBe('0')
    expect(wrapper.findAll('button').filter((c) => c.attributes('tabindex') !== '-1')).toEqual([])
    expect(wrapper.findAll('button[data-active]').map((c) => c.text())).toEqual(['Tous les 6 mois'])
  })
})

describe('ReminderChips', () => {
  it('shows the value’s own offset among the usual ones and keeps the value sorted', async () => {
    const { wrapper, value } = bound<number[]>(ReminderChips, [45, 14, 3, 0])
    const chips = wrapper.findAll('button')
    expect(chips.map((c) => c.text())).toEqual([
      '6 mois avant',
      '3 mois avant',
      '2 mois avant',
      '45 jours avant',
      '1 mois avant',
      '2 semaines avant',
      '1 semaine avant',
      '3 jours avant',
      'la veille',
      'le jour même',
    ])
    await chips[6]?.trigger('click')
    expect(value.value).toEqual([45, 14, 7, 3, 0])
    await nextTick()
    await wrapper.findAll('button')[3]?.trigger('click')
    expect(value.value).toEqual([14, 7, 3, 0])
    await nextTick()
    await wrapper.findAll('button')[0]?.trigger('click')
    expect(value.value).toEqual([180, 14, 7, 3, 0])
  })
})

describe('AmountField', () => {
  it.each([
    ['12.5', '12,5'],
    ['3,456', '3,45'],
    ['1.234,56', '1,23'],
    ['12a€', '12'],
  ])('typing %j shows %j', async (typed, shown) => {
    const { wrapper, value } = bound(AmountField, '', { id: 'amount' })
    const input = wrapper.get<HTMLInputElement>('input#amount')
    expect([input.attributes('inputmode'), input.attributes('placeholder')]).toEqual(['decimal', '0,00'])
    await input.setValue(typed)
    expect([input.element.value, value.value]).toEqual([shown, shown])
  })

  it('shows a stored amount with a decimal comma', () => {
    const { wrapper } = bound(AmountField, '12.5')
    expect(wrapper.get<HTMLInputElement>('input').element.value).toBe('12,5')
  })
})

function fileOf(name: string, size: number, type = 'application/pdf'): File {
  const f = new File(['x'], name, { type })
  Object.defineProperty(f, 'size', { value: size })
  return f
}

async function choose(wrapper: VueWrapper, files: File[]): Promise<void> {
  const input = wrapper.get<HTMLInputElement>('input[type="file"]')
  Object.defineProperty(input.element, 'files', { value: files, configurable: true })
  await input.trigger('change')
}

describe('PendingDocuments', () => {
  it('of 25 chosen files keeps the first 20 that are not too large', async () => {
    const files = Array.from({ length: 25 }, (_, i) => fileOf(`doc${i + 1}.pdf`, i === 2 || i === 5 ? 20_971_521 : 1000))
    const { wrapper, value } = bound<File[]>(PendingDocuments, [])
    expect(wrapper.text()).toContain('Contrat, facture, certificat (PDF, photo…) : glissez-les ici ou cliquez')
    await choose(wrapper, files)
    const kept = value.value.map((f) => f.name)
    expect(kept).toHaveLength(20)
    expect(kept[0]).toBe('doc1.pdf')
    expect(kept.at(-1)).toBe('doc22.pdf')
    expect(kept).not.toContain('doc3.pdf')
    expect(useToasts().toasts.map((x) => [x.tone, x.title, x.body])).toEqual([
      ['ruby', '«\u00a0doc3.pdf\u00a0» est trop lourd'.replace(/\u00a0/g, ' '), '20 Mo maximum par document.'],
      ['ruby', '« doc6.pdf » est trop lourd', '20 Mo maximum par document.'],
    ])
    await nextTick()
    expect(wrapper.text()).toContain('Joindre un autre document')
  })

  it('accepts exactly 20 MiB, lists names and sizes, and removes a file', async () => {
    const { wrapper, value } = bound<File[]>(PendingDocuments, [])
    await choose(wrapper, [fileOf('limite.pdf', 20_971_520), fileOf('petit.txt', 2048, 'text/plain')])
    await nextTick()
    expect(wrapper.findAll('li').map((li) => li.text())).toEqual(['limite.pdf20 MoRetirer', 'petit.txt2 KoRetirer'])
    await wrapper.findAll('li')[0]?.get('button.btn').trigger('click')
    expect(value.value.map((f) => f.name)).toEqual(['petit.txt'])
  })

  it('previews a pending file on a tap, saying it opens once the item is saved', async () => {
    const { wrapper } = bound<File[]>(PendingDocuments, [])
    await choose(wrapper, [fileOf('contrat.odt', 4096, 'application/vnd.oasis.opendocument.text')])
    await nextTick()
    await wrapper.get('li button').trigger('click')
    await flushPromises()
    const dialog = document.querySelector('[role="dialog"]')
    expect(dialog?.querySelector('h2')?.textContent).toBe('contrat.odt')
    expect(dialog?.textContent).toContain('Pas d’aperçu pour ce format.')
    expect(dialog?.textContent).toContain(
      'Vous pourrez l’ouvrir avec l’application de votre ordinateur une fois l’échéance enregistrée.',
    )
    expect(dialog?.textContent).not.toContain('Ouvrir avec l’application')
  })
})

describe('PhotoPicker', () => {
  it('refuses a file that is not an image', async () => {
    const { wrapper, value } = bound<string | null>(PhotoPicker, null)
    expect(wrapper.text()).toContain('Ajouter la photo de la facture')
    expect(wrapper.get('input[type="file"]').attributes('accept')).toBe('image/*')
    await choose(wrapper, [fileOf('facture.pdf', 1000)])
    expect(value.value).toBeNull()
    expect(useToasts().toasts.map((x) => [x.tone, x.title])).toEqual([['ruby', 'Ce fichier n’est pas une image']])
  })

  it('shows how far a photo that takes time has come, and takes no second one meanwhile', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      const { wrapper } = bound<string | null>(PhotoPicker, null)
      // The page's engine here never decodes it: the reading stays on its decoding step.
      await choose(wrapper, [new File([new Uint8Array(3_000_000)], 'facture.jpg', { type: 'image/jpeg' })])
      await vi.waitFor(() => expect(wrapper.find('[role="progressbar"]').exists()).toBe(false))
      expect(wrapper.get<HTMLButtonElement>('.drop-zone').element.disabled).toBe(true)
      vi.advanceTimersByTime(400)
      await vi.waitFor(() => expect(wrapper.get('[role="progressbar"]').attributes('aria-valuenow')).toBe('50'))
      expect(wrapper.get('[role="progressbar"]').text()).toBe('Lecture de la photo… 50 %')
      wrapper.unmount()
      expect(vi.getTimerCount()).toBe(0)
    } finally {
      vi.useRealTimers()
    }
  })

  it('shows no progress for the first 400 ms of a reading', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      const { wrapper } = bound<string | null>(PhotoPicker, null)
      await choose(wrapper, [new File(['x'], 'facture.gif', { type: 'image/gif' })])
      vi.advanceTimersByTime(399)
      await nextTick()
      expect(wrapper.find('[role="progressbar"]').exists()).toBe(false)
      wrapper.unmount()
    } finally {
      vi.useRealTimers()
    }
  })

  it('shows the photo with "Retirer", which empties it and reports the removal', async () => {
    let removed = 0
    const { wrapper, value } = bound<string | null>(PhotoPicker, 'data:image/jpeg;base64,AAAA', { onRemoved: () => removed++ })
    expect(wrapper.get('img').attributes('alt')).toBe('Photo jointe')
    await wrapper.get('button').trigger('click')
    expect([value.value, removed]).toEqual([null, 1])
  })
})
