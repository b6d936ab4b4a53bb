// Navigation entries of the side bar and the bottom bar.
export interface NavEntry {
  to: string
  label: string
  icon: string
}

export const NAV: readonly NavEntry[] = [
  { to: '/', label: 'Accueil', icon: 'House' },
  { to: '/agenda', label: 'Agenda', icon: 'CalendarDays' },
  { to: '/budget', label: 'Budget', icon: 'Wallet' },
  { to: '/echeances', label: 'Mes échéances', icon: 'ListChecks' },
  { to: '/historique', label: 'Historique', icon: 'History' },
  { to: '/reglages', label: 'Réglages', icon: 'Settings' },
]

/** Home is current only on "/"; the others on their route and below it. */
export function isCurrent(entry: string, path: string): boolean {
  if (entry === '/') return path === '/'
  return path.startsWith(entry)
}
