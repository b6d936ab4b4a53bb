// How an entry is coloured: its theme's style (stripes for the other parent's days), else its tone.
import type { CalEntry, EntryTone } from '../../state/agenda'
import { themeStyle } from '../../state/themes'

/** Text colour of each tone, as the month grid's tone classes write it (its icons are drawn in it). */
const TONE_INK: Record<EntryTone, string> = {
  ruby: '#f4b3b5',
  amber: '#f3d39a',
  gold: '#f8ecc9',
  calm: 'rgba(243, 230, 196, 0.82)',
  jade: '#b5e2cf',
}

// A month draws hundreds of entries in a handful of colours: one style text per colour, built once.
const known = new Map<string, string>()

export function entryStyle(e: CalEntry, strength = 1.4): string | undefined {
  if (!e.color) return undefined
  const key = `${e.color}|${e.other ? 1 : 0}|${strength}`
  let style = known.get(key)
  if (style === undefined) {
    const s = themeStyle(e.color, strength)
    const background = e.other ? `repeating-linear-gradient(135deg, ${s.background} 0 6px, transparent 6px 11px)` : s.background
    style = `background: ${background}; border-color: ${s.borderColor}; color: ${s.color};`
    known.set(key, style)
  }
  return style
}

const inks = new Map<string, string>()

/** The entry's text colour: its theme's, else its tone's. */
export function entryInk(e: CalEntry, strength = 1.4): string {
  if (!e.color) return TONE_INK[e.tone]
  const key = `${e.color}|${strength}`
  let ink = inks.get(key)
  if (ink === undefined) {
    ink = themeStyle(e.color, strength).color
    inks.set(key, ink)
  }
  return ink
}
