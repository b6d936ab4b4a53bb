// The feedback dialog's state for the page's life, the review prompt's rule and the request to the maker's server.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { call } from './call'
import { useFrame, type FeedbackMode } from './frame'

export const REVIEW_PROMPT_DELAY = 12_000
export const REVIEW_LATER_SECONDS = 604_800
export const REVIEW_MIN_USE_SECONDS = 432_000
export const FEEDBACK_TIMEOUT = 15_000
/** The setting that holds, in Unix seconds, when the program was first used. */
export const FIRST_USE_KEY = 'first_use'

export const RATING_WORDS = ['Décevant', 'Peut mieux faire', 'Correct', 'Très bien', 'Excellent'] as const
/** Shown as written in every language. */
export const UNTRANSLATED_WORDS: ReadonlySet<string> = new Set(['Correct', 'Excellent'])

/** Whether the review prompt may open the dialog now. */
export function reviewPromptDue(input: {
  dialogOpen: boolean
  alreadyRan: boolean
  reviewPrompt: string | undefined
  firstUse: string | undefined
  nowSeconds: number
  activeCount: number
}): boolean {
  if (input.dialogOpen || input.alreadyRan) return false
  const state = input.reviewPrompt ?? ''
  if (state === 'done' || state === 'never') return false
  if (state.startsWith('later:')) {
    const until = Number(state.slice(6))
    if (Number.isFinite(until) && until > input.nowSeconds) return false
  }
  const first = Number(input.firstUse)
  if (input.firstUse === undefined || !Number.isFinite(first) || input.nowSeconds - first < REVIEW_MIN_USE_SECONDS) return false
  return input.activeCount >= 3
}

export interface FeedbackFields {
  kind: FeedbackMode
  rating: number
  comment: string
  publish: boolean
  name: string
  email: string
}

export interface Installation {
  platform: string
  version: string
  deviceId: string
}

/** The form fields of the request, in order. */
export function feedbackBody(f: FeedbackFields, inst: Installation): URLSearchParams {
  const review = f.kind === 'review'
  return new URLSearchParams([
    ['app', 'remdex'],
    ['kind', f.kind],
    ['rating', review ? String(f.rating) : '5'],
    ['comment', f.comment.trim()],
    ['publish', review && f.rating >= 4 && f.publish ? 'true' : 'false'],
    ['name', f.name.trim()],
    ['email', f.email.trim()],
    ['locale', 'fr'],
    ['platform', inst.platform || 'web'],
    ['version', inst.version],
    ['deviceId', inst.deviceId],
  ])
}

/** Whether "Envoyer" may be used. */
export function canSend(kind: FeedbackMode, rating: number, comment: string, sending: boolean): boolean {
  if (sending) return false
  return kind === 'review' ? rating > 0 : comment.trim().length >= 3
}

export interface AppInfo {
  version: string
  installKind: string
  serverUrl?: string
  deviceId?: string
  platform?: string
}

let info: Promise<AppInfo | null> | null = null

/** What app_info says of this installation, asked once a page life. */
export function appInfo(): Promise<AppInfo | null> {
  info ??= call<AppInfo>('app_info').catch(() => null)
  return info
}

/** Posts the feedback; rejects on network failure, time-out or an error status. */
export async function postFeedback(serverUrl: string, body: URLSearchParams): Promise<void> {
  const res = await fetch(`${serverUrl.replace(/\/+$/, '')}/api/licence/reviews`, {
    method: 'POST',
    body,
    signal: AbortSignal.timeout(FEEDBACK_TIMEOUT),
  })
  if (!res.ok) throw new Error(`HTTP ${res.status}`)
}

export const useFeedback = defineStore('feedback', () => {
  /** Whether the automatic prompt opened the dialog during this page life. */
  const prompted = ref(false)
  /** Kept across openings during the page's life. */
  const email = ref('')

  function forgetPrompt(): void {
    prompted.value = false
  }
  function openPrompted(): void {
    prompted.value = true
    useFrame().openFeedback('review')
  }
  return { prompted, email, forgetPrompt, openPrompted }
})
