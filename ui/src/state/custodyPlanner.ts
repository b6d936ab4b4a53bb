// The custody planner inside the add form: its choices, the series they give, and their saving.
import { defineStore } from 'pinia'
import { computed, reactive } from 'vue'
import { useRouter } from 'vue-router'
import { useAddForm } from './addForm'
import { errorText } from './bridge'
import { celebrate } from './burst'
import { anchorDay, atOther, CUSTODY_THEME, custodyTheme, initialPlanner, periods, QUESTIONS, type Period } from './custody'
import { t } from './i18n'
import { useRemdex } from './remdex'
import { custodyFeedName, useSharedFeeds } from './sharedFeeds'
import { useThemes } from './themes'
import { useToasts } from './toasts'
import type { DeadlineInput, Theme } from './types'

/** How long the saved toast stays: it carries the offer to share the planning. */
const SAVED_TOAST_MS = 12000

export const useCustody = defineStore('custody', () => {
  const form = useAddForm()
  const router = useRouter()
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
      const feedName = custodyFeedName(planner.other, theme.name, (name) => t('Pour {name}', { name }))
      toasts.push(
        {
          tone: 'jade',
          title: t('Garde enregistrée ✦'),
          body: t('Toute l’année est dans votre agenda, avec le thème « {name} ».', { name: theme.name }),
          action: { label: t('Partager ce planning avec l’autre parent'), run: () => share(theme, feedName) },
        },
        SAVED_TOAST_MS,
      )
      if (!form.skip()) form.step = 'done'
    } catch (e) {
      toasts.push({ tone: 'ruby', title: t('Impossible d’enregistrer'), body: errorText(e) })
    } finally {
      form.saving = false
    }
  }

  /** Opens the shared calendar of the custody theme in the settings, created when there is none. */
  async function share(theme: Theme, name: string): Promise<void> {
    try {
      await useSharedFeeds().openFor(theme.id, name)
      await router.push({ path: '/reglages', hash: '#agenda' })
    } catch (e) {
      useToasts().push({ tone: 'ruby', title: t('Partage impossible'), body: errorText(e) })
    }
  }

  return { planner, reset, anchor, list, question, other, canSave, save, share }
})
