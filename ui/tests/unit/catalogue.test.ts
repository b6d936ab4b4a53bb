// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest'
import { CATEGORIES, KINDS, POPULAR_KINDS, categoryOf, defaultAnswer, dueFromAnswer, kindOf, titleFor } from '../../src/catalogue'
import { ICONS, iconFor } from '../../src/catalogue/icons'
import { Sparkles } from 'lucide-vue-next'
import { applyLang } from '../../src/state/i18n'
import { KIND_WORDS } from '../../src/catalogue/searchWords'
import { kindSections } from '../../src/state/addForm'

afterEach(() => applyLang('fr'))

const kind = (id: string) => kindOf(id)

describe('catalogue', () => {
  it('gives every renewing kind a renewal rule: from the day it is done for services and care, else from the due date', () => {
    const fromDone = KINDS.filter((k) => k.renewFrom === 'done').map((k) => k.id)
    expect(fromDone).toEqual(['entretien-auto', 'chaudiere-gaz', 'chaudiere-mazout', 'ramonage', 'detecteurs', 'vaccin', 'vaccin-animal', 'vermifuge'])
    for (const k of KINDS) expect(k.renewFrom !== undefined, k.id).toBe(k.recurrence !== undefined)
  })

  it('has 11 categories and 30 kinds whose categories and icons exist', () => {
    expect(CATEGORIES.map((c) => c.id)).toEqual([
      'rdv',
      'agenda',
      'vehicule',
      'maison',
      'papiers',
      'finances',
      'garanties',
      'abonnements',
      'sante',
      'proches',
      'autre',
    ])
    expect(KINDS).toHaveLength(30)
    expect(new Set(KINDS.map((k) => k.id)).size).toBe(30)
    for (const k of KINDS) {
      expect(CATEGORIES.some((c) => c.id === k.category), k.id).toBe(true)
      expect(ICONS[k.icon], k.icon).toBeDefined()
      expect([...k.reminders].sort((a, b) => b - a)).toEqual([...k.reminders])
      if (k.ask === 'since' && !k.yearly) expect(k.months, k.id).toBeGreaterThan(0)
    }
    for (const c of CATEGORIES) expect(ICONS[c.icon], c.icon).toBeDefined()
    expect(POPULAR_KINDS.map((k) => k.id)).toEqual([
      'rendez-vous',
      'garde',
      'ct',
      'assurance-auto',
      'eid',
      'chaudiere-gaz',
      'impots',
      'garantie',
      'abonnement',
      'anniversaire',
    ])
  })

  it('finds kinds and categories, falling back to "autre"', () => {
    expect(kindOf('garde-autre').id).toBe('garde')
    expect(kindOf('garde-autre').icon).toBe('Users')
    expect(kindOf('disparu').id).toBe('autre')
    expect(kindOf('').icon).toBe('Sparkles')
    expect(kindOf(null).label).toBe('Autre échéance')
    expect(categoryOf('sante').label).toBe('Santé')
    expect(categoryOf('inconnue').id).toBe('autre')
  })

  it('draws Sparkles for an unknown icon name', () => {
    expect(iconFor('Volleyball')).toBe(ICONS.Volleyball)
    expect(iconFor('NoSuchIcon')).toBe(Sparkles)
    expect(iconFor('toString')).toBe(Sparkles)
    expect(iconFor(null)).toBe(Sparkles)
  })
})

// People look for a kind by the words they use, in any of the three languages.
describe('kinds by their usual words', () => {
  const found = (q: string) => kindSections(q).flatMap((s) => s.kinds.map((k) => k.id))
  it.each([
    ['dentiste', ['rendez-vous']],
    ['médecin', ['rendez-vous', 'vaccin']],
    ['medecin', ['rendez-vous', 'vaccin']],
    ['Coiffeur', ['rendez-vous']],
    ['hairdresser', ['rendez-vous']],
    ['tandarts', ['rendez-vous']],
    ['keuring', ['ct']],
    ['warranty', ['garantie']],
    ['rookmelder', ['detecteurs']],
    ['cheminee', ['ramonage']],
    ['birthday', ['anniversaire']],
  ])('"%s" finds %j', (q, ids) => expect(found(q)).toEqual(ids))

  it('gives words in the three languages to every kind but the open one', () => {
    for (const k of KINDS) {
      if (k.id === 'autre') continue
      const w = KIND_WORDS[k.id]
      expect(w, k.id).toBeDefined()
      for (const lang of ['fr', 'en', 'nl'] as const) expect(w?.[lang].length, `${k.id} ${lang}`).toBeGreaterThan(0)
    }
  })

  it('gives the warranty kind and its category a warranty sign, not a receipt', () => {
    expect(kindOf('garantie').icon).toBe('BadgeCheck')
    expect(categoryOf('garanties').icon).toBe('BadgeCheck')
  })
})

describe('defaultAnswer', () => {
  it.each([
    ['rendez-vous', '2026-03-10', '2026-03-17'],
    ['vacances', '2026-03-10', '2026-04-09'],
    ['activite', '2026-03-10', '2026-03-11'],
    ['ct', '2026-01-31', '2026-02-28'],
    ['chaudiere-gaz', '2026-03-10', '2026-03-10'],
    // 2026-03-10 is a Tuesday; a Friday gives the next week's Friday.
    ['garde', '2026-03-10', '2026-03-13'],
    ['garde', '2026-03-13', '2026-03-20'],
    ['garde', '2026-03-14', '2026-03-20'],
    ['pneus', '2026-03-10', '2026-04-01'],
    ['pneus', '2026-04-01', '2026-10-15'],
    ['pneus', '2026-09-30', '2026-10-15'],
    ['pneus', '2026-10-20', '2027-04-01'],
    ['impots', '2026-03-10', '2026-07-15'],
    ['impots', '2026-07-15', '2027-07-15'],
    ['anniversaire', '2026-03-10', '1996-03-10'],
  ])('%s seen on %s is %s', (id, today, out) => {
    expect(defaultAnswer(kind(id), today)).toBe(out)
  })
})

describe('dueFromAnswer', () => {
  it.each([
    ['anniversaire', '2000-02-29', undefined, '2026-03-01', '2027-02-28'],
    ['anniversaire', '2000-02-29', undefined, '2027-12-01', '2028-02-29'],
    ['anniversaire', '1990-03-10', undefined, '2026-03-10', '2026-03-10'],
    ['anniversaire', '1990-03-09', undefined, '2026-03-10', '2027-03-09'],
    ['anniversaire', '1990-12-31', undefined, '2026-03-10', '2026-12-31'],
    ['garantie', '2026-03-10', undefined, '2026-03-10', '2028-03-10'],
    ['garantie', '2026-03-10', 36, '2026-03-10', '2029-03-10'],
    ['chaudiere-gaz', '2025-03-01', 24, '2026-03-10', '2027-03-01'],
    ['vermifuge', '2025-11-30', undefined, '2026-03-10', '2026-02-28'],
    ['ct', '2026-05-10', undefined, '2026-03-10', '2026-05-10'],
  ])('%s answered %s (months %s) on %s is due %s', (id, answer, months, today, out) => {
    expect(dueFromAnswer(kind(id), answer, months, today)).toBe(out)
  })
})

describe('titleFor', () => {
  it.each([
    ['garantie', '  Lave-vaisselle ', 'Garantie — Lave-vaisselle', 'Warranty — Lave-vaisselle'],
    ['garantie', '', "Garantie d'un appareil", 'Appliance warranty'],
    ['vaccin', 'Tétanos', 'Vaccin — Tétanos', 'Vaccine — Tétanos'],
    ['vaccin-animal', 'Rex', 'Vaccin — Rex', 'Vaccine — Rex'],
    ['transport', 'STIB', 'Abonnement — STIB', 'Pass — STIB'],
    ['vacances', 'Mer', 'Vacances — Mer', 'Holidays — Mer'],
    ['eid', 'Marie', "Carte d'identité (eID) — Marie", 'Identity card (eID) — Marie'],
    ['rendez-vous', ' Dentiste ', 'Dentiste', 'Dentiste'],
    ['abonnement', 'Netflix', 'Netflix', 'Netflix'],
    ['autre', '   ', 'Autre échéance', 'Other deadline'],
    ['ct', '', 'Contrôle technique', 'Vehicle inspection'],
  ])('%s with %j', (id, name, fr, en) => {
    expect(titleFor(kind(id), name)).toBe(fr)
    applyLang('en')
    expect(titleFor(kind(id), name)).toBe(en)
  })
})
