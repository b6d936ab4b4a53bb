export interface Category {
  id: string
  /** French label, translated at display. */
  label: string
  icon: string
}

export const CATEGORIES: readonly Category[] = [
  { id: 'rdv', label: 'Rendez-vous', icon: 'CalendarClock' },
  { id: 'agenda', label: 'Agenda & famille', icon: 'CalendarHeart' },
  { id: 'vehicule', label: 'Voiture', icon: 'CarFront' },
  { id: 'maison', label: 'Maison', icon: 'House' },
  { id: 'papiers', label: 'Papiers officiels', icon: 'IdCard' },
  { id: 'finances', label: 'Impôts & finances', icon: 'Landmark' },
  { id: 'garanties', label: 'Garanties', icon: 'BadgeCheck' },
  { id: 'abonnements', label: 'Abonnements', icon: 'Repeat' },
  { id: 'sante', label: 'Santé', icon: 'HeartPulse' },
  { id: 'proches', label: 'Proches & animaux', icon: 'Cake' },
  { id: 'autre', label: 'Autre', icon: 'Sparkles' },
]
