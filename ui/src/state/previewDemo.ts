// The sample document of the offline preview (address with "demo").
import { addDays, addMonths, dateOf, stampOf, weekday } from './dates'
import type { HistoryEntry } from './types'
import type { PreviewDoc, PreviewFile, PreviewItem } from './preview'

const TEXT_DOC = 'data:text/plain;base64,' + btoa('Controle technique - rendez-vous confirme\nStation de Bruxelles-Nord\n')
const SVG_DOC =
  'data:image/svg+xml;base64,' +
  btoa('<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80"><rect width="120" height="80" fill="#f3e6c4"/><text x="10" y="45" font-size="14">Certificat</text></svg>')

export const DEMO_THEMES = [
  { id: 'garde-des-enfants-d3m0', name: 'Garde des enfants', color: '#7fc8a9', icon: 'Users' },
  { id: 'vacances-d3m1', name: 'Vacances', color: '#8aa9e6', icon: 'TreePalm' },
  { id: 'activites-des-enfants-d3m2', name: 'Activités des enfants', color: '#f0b37e', icon: 'Bike' },
]

export function demoDocument(now: Date, onboarding: boolean): PreviewDoc {
  const today = dateOf(now)
  const stamp = stampOf(now)
  const created = addDays(today, -40)
  let seq = 1
  const items: PreviewItem[] = []
  const add = (p: Partial<PreviewItem> & Pick<PreviewItem, 'kind' | 'title' | 'category' | 'dueDate'>): PreviewItem => {
    const id = seq++
    const item: PreviewItem = {
      id,
      dueTime: null,
      startDate: null,
      recurrenceMonths: null,
      reminders: [30, 7, 1, 0],
      hint: null,
      notes: null,
      amount: null,
      uid: `m${id}`,
      checklist: [],
      attachments: 0,
      status: 'active',
      completedAt: null,
      createdAt: `${created}T10:00:00`,
      updatedAt: `${created}T10:00:00`,
      endDate: null,
      theme: null,
      repeatWeeks: null,
      photo: null,
      ...p,
    }
    items.push(item)
    return item
  }

  // Deadlines, over the categories.
  const ct = add({
    kind: 'ct',
    title: 'Contrôle technique',
    category: 'vehicule',
    dueDate: addDays(today, 5),
    recurrenceMonths: 12,
    reminders: [45, 14, 3, 0],
    hint: 'Prenez rendez-vous dans une station de contrôle technique.',
    checklist: [
      { text: 'Prendre rendez-vous dans une station', done: true },
      { text: 'Rassembler le certificat d’immatriculation et le dernier PV', done: false },
      { text: 'Vérifier phares, clignotants et pneus', done: false },
    ],
    attachments: 2,
  })
  add({
    kind: 'assurance-auto',
    title: 'Assurance auto',
    category: 'vehicule',
    dueDate: addDays(today, -3),
    recurrenceMonths: 12,
    reminders: [100, 92, 30],
    amount: 684,
    hint: "Pour résilier ou changer d'assureur, prévenez au moins 3 mois avant l'échéance.",
  })
  add({
    kind: 'eid',
    title: 'Carte d\'identité (eID) — Marie',
    category: 'papiers',
    dueDate: addMonths(today, 4),
    recurrenceMonths: 120,
    reminders: [90, 60, 30, 7],
    hint: 'Demandez la nouvelle carte à votre commune (comptez environ 3 semaines).',
  })
  add({
    kind: 'chaudiere-gaz',
    title: 'Entretien chaudière gaz',
    category: 'maison',
    dueDate: addDays(today, 24),
    startDate: addMonths(addDays(today, 24), -24),
    recurrenceMonths: 24,
    reminders: [30, 7, 0],
    amount: 145,
    hint: 'Contactez un technicien agréé et gardez l’attestation.',
  })
  add({
    kind: 'impots',
    title: 'Déclaration d\'impôts',
    category: 'finances',
    dueDate: addMonths(today, 7),
    recurrenceMonths: 12,
    reminders: [30, 14, 3, 0],
  })
  add({
    kind: 'precompte',
    title: 'Précompte immobilier',
    category: 'finances',
    dueDate: addMonths(today, 2),
    recurrenceMonths: 12,
    reminders: [30, 7, 1],
    amount: 1240.5,
  })
  add({
    kind: 'garantie',
    title: 'Garantie — Lave-linge Miele',
    category: 'garanties',
    dueDate: addMonths(today, 14),
    startDate: addMonths(today, -10),
    reminders: [60, 30, 7],
  })
  add({
    kind: 'abonnement',
    title: 'Salle de sport',
    category: 'abonnements',
    dueDate: addDays(today, 12),
    recurrenceMonths: 1,
    reminders: [7, 1],
    amount: 39.9,
  })
  add({
    kind: 'mutuelle',
    title: 'Mutuelle / hospitalisation',
    category: 'sante',
    dueDate: addMonths(today, 3),
    recurrenceMonths: 12,
    reminders: [30, 7],
    amount: 96,
  })
  add({
    kind: 'anniversaire',
    title: 'Anniversaire — Maman',
    category: 'proches',
    dueDate: addDays(today, 40),
    recurrenceMonths: 12,
    reminders: [14, 3, 0],
    notes: 'Elle aime les orchidées.',
  })
  add({
    kind: 'rendez-vous',
    title: 'Dentiste — détartrage',
    category: 'rdv',
    dueDate: addDays(today, 2),
    dueTime: '14:30',
    reminders: [1, 0],
  })

  // Agenda: a custody pair alternating weekly, a week of holidays, a weekly activity.
  const toFriday = (5 - weekday(today) + 7) % 7
  const friday = addDays(today, toFriday === 0 ? 0 : toFriday - 7)
  const [garde, vacances, activites] = DEMO_THEMES
  add({
    kind: 'garde',
    title: 'Léo et Emma chez moi',
    category: 'agenda',
    dueDate: friday,
    endDate: addDays(friday, 6),
    dueTime: '17:00',
    repeatWeeks: 2,
    reminders: [1],
    theme: garde?.id ?? null,
  })
  add({
    kind: 'garde-autre',
    title: 'Léo et Emma chez Thomas',
    category: 'agenda',
    dueDate: addDays(friday, 7),
    endDate: addDays(friday, 13),
    dueTime: '17:00',
    repeatWeeks: 2,
    reminders: [],
    theme: garde?.id ?? null,
  })
  const holiday = addDays(today, 30)
  add({
    kind: 'vacances',
    title: 'Vacances — À la mer avec les enfants',
    category: 'agenda',
    dueDate: holiday,
    endDate: addDays(holiday, 6),
    reminders: [7, 1],
    theme: vacances?.id ?? null,
    checklist: [
      { text: 'Réserver le logement', done: true },
      { text: 'Préparer les valises', done: false },
    ],
  })
  const toWednesday = (3 - weekday(today) + 7) % 7
  add({
    kind: 'activite',
    title: 'Piscine de Léo',
    category: 'agenda',
    dueDate: addDays(today, toWednesday),
    dueTime: '16:00',
    repeatWeeks: 1,
    reminders: [0],
    theme: activites?.id ?? null,
  })

  const history: HistoryEntry[] = [
    {
      id: seq++,
      deadlineId: null,
      kind: 'ramonage',
      title: 'Ramonage',
      category: 'maison',
      dueDate: addDays(today, -20),
      doneAt: `${addDays(today, -22)}T18:12:00`,
    },
    {
      id: seq++,
      deadlineId: null,
      kind: 'vermifuge',
      title: 'Vermifuge — Rex',
      category: 'proches',
      dueDate: addDays(today, -60),
      doneAt: `${addDays(today, -61)}T09:30:00`,
    },
  ]

  const files: PreviewFile[] = [
    { id: seq++, deadlineId: ct.id, name: 'rendez-vous.txt', mime: 'text/plain', size: Math.round(0.75 * TEXT_DOC.length), createdAt: stamp, data: TEXT_DOC },
    { id: seq++, deadlineId: ct.id, name: 'certificat.svg', mime: 'image/svg+xml', size: Math.round(0.75 * SVG_DOC.length), createdAt: stamp, data: SVG_DOC },
  ]

  return {
    deadlines: items,
    history,
    settings: {
      notifications: '1',
      notify_hour: '9',
      user_name: 'Camille',
      onboarded: onboarding ? '0' : '1',
      themes: JSON.stringify(DEMO_THEMES),
    },
    seq,
    files,
  }
}
