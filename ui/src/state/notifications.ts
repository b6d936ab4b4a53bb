// Whether the system lets the program notify, and the test alert.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { errorText, isNative } from './bridge'
import { call } from './call'
import { t } from './i18n'
import { useToasts } from './toasts'

export const useNotifications = defineStore('notifications', () => {
  const permission = ref('granted')

  async function check(): Promise<void> {
    if (!isNative()) return
    permission.value = await call<string>('notification_permission')
  }

  // The desktop's own panel (GNOME or KDE), opened by the native side.
  async function openSettings(): Promise<void> {
    if (!isNative()) return
    try {
      await call('open_notification_settings')
    } catch (e) {
      useToasts().push({ tone: 'ruby', title: t('Réglages des notifications introuvables'), body: errorText(e) })
    }
  }

  async function test(): Promise<boolean> {
    const toasts = useToasts()
    try {
      await call('test_notification')
      permission.value = 'granted'
      toasts.push({ tone: 'gold', title: t('Alerte envoyée'), body: t('Elle apparaît dans le coin de votre écran.') })
      return true
    } catch (e) {
      const text = errorText(e)
      if (text.includes('DENIED')) {
        permission.value = 'denied'
        toasts.push(
          {
            tone: 'ruby',
            title: t('Les notifications de Remdex sont bloquées'),
            body: t('Autorisez-les dans les Réglages pour être prévenu à temps.'),
            action: { label: t('Ouvrir les Réglages'), run: openSettings },
          },
          12_000,
        )
      } else {
        toasts.push({ tone: 'ruby', title: t('Alerte impossible'), body: text })
      }
      return false
    }
  }

  return { permission, check, test, openSettings }
})
