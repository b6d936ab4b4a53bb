// How an entry is coloured: its theme's style (stripes for the other parent's days), else its tone.
import type { CalEntry } from '../../state/agenda'
import { themeStyle } from '../../state/themes'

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
