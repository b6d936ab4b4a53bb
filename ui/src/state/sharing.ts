// When the sharing prompt is due, and whether the user already shares.
import { addMonths } from './dates'

export const SHARE_PROMPT_DELAY = 1500

/** Sharing: an online calendar feed or a household folder exists. */
export function isSharing(settings: Record<string, string>): boolean {
  return settings.cal_token !== undefined || settings.household_dir !== undefined
}

/** Due when no next date is set or it is not after today. */
export function isShareDue(settings: Record<string, string>, today: string): boolean {
  const next = settings.share_prompt_next
  return next === undefined || next === '' || next <= today
}

/** Everything that must hold before the prompt's wait starts: it rises over the home page only. */
export function shareWanted(
  settings: Record<string, string>,
  today: string,
  activeCount: number,
  path: string,
): boolean {
  return (
    settings.onboarded === '1' &&
    activeCount > 0 &&
    !isSharing(settings) &&
    isShareDue(settings, today) &&
    path === '/'
  )
}

/** The next date the prompt may come back after "Plus tard". */
export function nextSharePrompt(today: string): string {
  return addMonths(today, 1)
}

/**
 * Where the prompt stands with the home visit that follows the first-run flow: 'after-first-run'
 * until the home page shows, 'on-home' during that visit, 'none' once it is left (the next visit may ask).
 */
export type SharePause = 'none' | 'after-first-run' | 'on-home'

export function pauseAfterVisit(pause: SharePause, path: string): SharePause {
  const home = path === '/'
  if (pause === 'after-first-run') return home ? 'on-home' : pause
  if (pause === 'on-home') return home ? pause : 'none'
  return 'none'
}
