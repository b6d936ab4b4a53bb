// The custody planner inside the add form: its choices, the series they give, and their saving.
import { defineStore } from 'pinia'
import { computed, reactive } from 'vue'
import { useAddForm } from './addForm'
import { errorText } from './bridge'
import { celebrate } from './burst'
import { anchorDay, atOther, CUSTODY_THEME, custodyTheme, initialPlanner, periods, QUESTIONS, type Period } from './custody'
import { t } from './i18n'
import { useRemdex } from './remdex'
import { useThemes } from './themes'
import { useToasts } from './toasts'
import type { DeadlineInput } from './types'

export const useCustody = defineStore('custody', () => {
  const form = useAddForm()
  const planner = reactive(initialPlanner())

  function reset(): void {
    Object.assign(planner, initialPlanner())
  }

  const answer = computed(() => form.fields?.answer ?? '')
  const anchor = computed(() => anchorDay(planner.rhythm, answer.value))
  const list = computed<Period[]>(() => periods(planner, anchor.value, form.today))
  const question = computed(() => QUESTIONS[planner.rhythm])
  const other = computed(() => atOther(planner))
  const canSave = computed(() => list.value.length > 0 && !form.saving)

  async function save(ev?: MouseEvent): Promise<void> {
    const f = form.fields
    if (!f || !canSave.value) return
    const remdex = useRemdex()
    const themes = useThemes()
    const toasts = useToasts()
    form.saving = true
    try {
      const theme = custodyTheme(f.theme, themes.themes) ?? (await themes.add(t(CUSTODY_THEME.name), CUSTODY_THEME.color, CUSTODY_THEME.icon))
      for (const p of list.value) {
        const input: DeadlineInput = {
          kind: p.mine ? 'garde' : 'garde-autre',
          title: p.title,
          category: 'agenda',
          dueDate: p.start,
          endDate: p.end,
          dueTime: f.time,
          repeatWeeks: p.weeks,
          theme: theme.id,
          reminders: p.mine ? [...f.reminders] : [],
          notes: f.notes.trim() === '' ? null : f.notes,
        }
        await remdex.save(input)
      }
      celebrate(ev)
      toasts.push({ tone: 'jade', title: t('Garde enregistrée ✦'), body: t('Toute l’année est dans votre agenda, avec le thème « {name} ».', { name: theme.name }) })
      if (!form.skip()) form.step = 'done'
    } catch (e) {
      toasts.push({ tone: 'ruby', title: t('Impossible d’enregistrer'), body: errorText(e) })
    } finally {
      form.saving = false
    }
  }

  return { planner, reset, anchor, list, question, other, canSave, save }
})
