// What the frame's layers share for the page's life: the splash's end and the feedback dialog's mode.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export type FeedbackMode = 'review' | 'suggestion'

export const useFrame = defineStore('frame', () => {
  /** True once the opening splash ended (or was skipped); the first-run flow waits for it. */
  const splashDone = ref(false)
  /** The feedback dialog's mode while it is asked for, else null. */
  const feedback = ref<FeedbackMode | null>(null)

  function endSplash(): void {
    splashDone.value = true
  }
  function openFeedback(mode: FeedbackMode): void {
    feedback.value = mode
  }
  function closeFeedback(): void {
    feedback.value = null
  }
  return { splashDone, feedback, endSplash, openFeedback, closeFeedback }
})
