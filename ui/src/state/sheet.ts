import { defineStore } from 'pinia'
import { ref } from 'vue'

/** Which item's detail sheet is open. */
export const useSheet = defineStore('sheet', () => {
  const openId = ref<number | null>(null)
  function open(id: number): void {
    openId.value = id
  }
  function close(): void {
    openId.value = null
  }
  return { openId, open, close }
})
