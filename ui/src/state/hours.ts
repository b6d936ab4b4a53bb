// Whole hours as each language writes them: "7 h" in French, "07:00" in English, "7 uur" in Dutch.
import { lang } from './i18n'

/** A whole hour on its own (a chip). */
export function hourLabel(h: number): string {
  if (lang.value === 'en') return `${String(h).padStart(2, '0')}:00`
  if (lang.value === 'nl') return `${h} uur`
  return `${h} h`
}

/** The hour half of an hour-and-minutes picker, the minutes following after a colon. */
export function hourPart(h: number): string {
  return lang.value === 'fr' ? `${h} h` : String(h).padStart(2, '0')
}
