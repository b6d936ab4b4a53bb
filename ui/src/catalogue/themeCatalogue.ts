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

/** What each colour of the palette is called, in French (translated at display). */
export const COLOUR_NAMES: Readonly<Record<(typeof PALETTE)[number], string>> = {
  '#7fc8a9': 'Vert menthe',
  '#8aa9e6': 'Bleu ciel',
  '#f0b37e': 'Orange',
  '#d79be3': 'Mauve',
  '#e7c46f': 'Jaune',
  '#ef8f8f': 'Rouge',
  '#6fd0d6': 'Turquoise',
  '#b9a7f0': 'Lavande',
  '#a8d27a': 'Vert pomme',
  '#e9a3c0': 'Rose',
}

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

/** What each icon of the picker shows, said in words (French, translated at display). */
export const ICON_NAMES: Readonly<Record<(typeof THEME_ICONS)[number], string>> = {
  Users: 'Famille',
  House: 'Maison',
  Baby: 'Bébé',
  TreePalm: 'Palmier',
  Plane: 'Avion',
  Sun: 'Soleil',
  Tent: 'Tente',
  Bike: 'Vélo',
  Volleyball: 'Ballon',
  Dumbbell: 'Haltère',
  Footprints: 'Marche',
  Music: 'Musique',
  GraduationCap: 'Diplôme',
  School: 'École',
  Backpack: 'Cartable',
  BookOpen: 'Livre',
  Briefcase: 'Travail',
  HeartPulse: 'Santé',
  Heart: 'Cœur',
  PartyPopper: 'Fête',
  Cake: 'Gâteau',
  Utensils: 'Repas',
  Gamepad2: 'Jeux vidéo',
  Trophy: 'Trophée',
  Star: 'Étoile',
  PawPrint: 'Animaux',
  CarFront: 'Voiture',
  CalendarHeart: 'Jour spécial',
}

/** A colour's spoken name; a colour from outside the palette keeps the generic word. */
export function colourName(hex: string): string {
  return (COLOUR_NAMES as Record<string, string>)[hex.toLowerCase()] ?? 'Couleur'
}

/** An icon's spoken name; an icon from outside the picker keeps the generic word. */
export function iconName(icon: string): string {
  return (ICON_NAMES as Record<string, string>)[icon] ?? 'Icône'
}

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
