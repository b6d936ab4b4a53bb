// The first-run flow's state for the page's life.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export const FIRST_KINDS = ['ct', 'eid', 'impots'] as const
export const NAME_MAX = 40

/** Adds a kind at the end of the list, or removes it when it is there. */
export function toggleKind(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((k) => k !== id) : [...list, id]
}

/** The add form's address for the chosen kinds, or null when none is chosen. */
export function queueAddress(kinds: readonly string[]): { path: string; query: { queue: string } } | null {
  return kinds.length ? { path: '/ajouter', query: { queue: kinds.join(',') } } : null
}

export const useWelcome = defineStore('welcome', () => {
  const step = ref(0)
  const name = ref('')
  const kinds = ref<string[]>([...FIRST_KINDS])
  const alertTried = ref(false)
  const finalLabel = computed(() => (kinds.value.length ? 'Ajouter mes dates' : 'C’est parti'))

  function toggle(id: string): void {
    kinds.value = toggleKind(kinds.value, id)
  }
  function reset(): void {
    step.value = 0
    name.value = ''
    kinds.value = [...FIRST_KINDS]
    alertTried.value = false
  }
  return { step, name, kinds, alertTried, finalLabel, toggle, reset }
})
