// Layers, rows and searches: what they say when nothing is found and how their controls are named.
// French text, English, Dutch (Belgium).
import type { Row } from './row'

export const ROWS: readonly Row[] = [
  ["Aucun résultat pour «\u00a0{q}\u00a0»", "No results for “{q}”", "Geen resultaten voor ‘{q}’"],
]
