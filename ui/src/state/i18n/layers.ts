// Layers, rows and searches: what they say when nothing is found and how their controls are named.
// French text, English, Dutch (Belgium).
import type { Row } from './row'

export const ROWS: readonly Row[] = [
  ["Aucun résultat pour «\u00a0{q}\u00a0»", "No results for “{q}”", "Geen resultaten voor ‘{q}’"],
  ["Chaque année, Remdex vous le rappellera à temps.", "Every year, Remdex will remind you in good time.", "Elk jaar herinnert Remdex u er tijdig aan."],
]
