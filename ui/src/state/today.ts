import { useRemdex } from './remdex'
import { todayLocal } from './dates'

/** The native side's date once loaded, else the local date (fields used before the first load). */
export function currentDay(): string {
  return useRemdex().today || todayLocal()
}
