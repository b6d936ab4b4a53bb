import { useBurst } from './burst'
import { formatLong } from './format'
import { t } from './i18n'
import { useRemdex } from './remdex'
import { useToasts } from './toasts'
import type { Deadline } from './types'

/** Marks an item done with the burst and the toast that says what happens next. */
export async function completeWithCelebration(
  item: Pick<Deadline, 'id' | 'title'>,
  ev?: { clientX: number; clientY: number } | null,
): Promise<Deadline> {
  useBurst().celebrate(ev)
  const after = await useRemdex().complete(item.id)
  useToasts().push({
    tone: 'jade',
    title: t('Bravo, c’est réglé ✦'),
    body:
      after.status === 'done'
        ? t('«\u00a0{title}\u00a0» est rangé dans l’historique.', { title: item.title })
        : t('Remdex a déjà prévu la prochaine fois : le {date}.', { date: formatLong(after.dueDate) }),
  })
  return after
}
