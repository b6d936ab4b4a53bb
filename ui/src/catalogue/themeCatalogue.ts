// The fixed colours, icons and suggestions offered for agenda themes.

export const PALETTE = [
  '#7fc8a9',
  '#8aa9e6',
  '#f0b37e',
  '#d79be3',
  '#e7c46f',
  '#ef8f8f',
  '#6fd0d6',
  '#b9a7f0',
  '#a8d27a',
  '#e9a3c0',
] as const

export const THEME_ICONS = [
  'Users',
  'House',
  'Baby',
  'TreePalm',
  'Plane',
  'Sun',
  'Tent',
  'Bike',
  'Volleyball',
  'Dumbbell',
  'Footprints',
  'Music',
  'GraduationCap',
  'School',
  'Backpack',
  'BookOpen',
  'Briefcase',
  'HeartPulse',
  'Heart',
  'PartyPopper',
  'Cake',
  'Utensils',
  'Gamepad2',
  'Trophy',
  'Star',
  'PawPrint',
  'CarFront',
  'CalendarHeart',
] as const

/** Suggested themes: French name (translated at display) and icon. */
export const SUGGESTED_THEMES: ReadonlyArray<{ name: string; icon: string }> = [
  { name: 'Garde des enfants', icon: 'Users' },
  { name: 'Vacances', icon: 'TreePalm' },
  { name: 'Activités des enfants', icon: 'Bike' },
  { name: 'École', icon: 'School' },
  { name: 'Sport', icon: 'Dumbbell' },
  { name: 'Travail', icon: 'Briefcase' },
  { name: 'Santé', icon: 'HeartPulse' },
  { name: 'Sorties', icon: 'PartyPopper' },
]
