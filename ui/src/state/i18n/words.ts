// Words once left in French (the send button, the first of the month, the interval chips) and the
// photo's progress.
import type { Row } from './row'

export const ROWS: readonly Row[] = [
  ["Envoyer", "Send", "Versturen"],
  ["1er", "1", "1"],
  ["1 mois", "1 month", "1 maand"],
  ["3 mois", "3 months", "3 maanden"],
  ["6 mois", "6 months", "6 maanden"],
  ["1 an", "1 year", "1 jaar"],
  ["2 ans", "2 years", "2 jaar"],
  ["3 ans", "3 years", "3 jaar"],
  ["5 ans", "5 years", "5 jaar"],
  ["10 ans", "10 years", "10 jaar"],
  ["Lecture de la photo…", "Reading the photo…", "Foto lezen…"],
]
