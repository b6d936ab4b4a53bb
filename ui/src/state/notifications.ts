// Whether the system lets the program notify, and the test alert.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { errorText, getBridge, isNative } from './bridge'
import { call } from './call'
import { t } from './i18n'
import { useToasts } from './toasts'

export const NOTIFICATION_SETTINGS_URL = 'ms-settings:notifications'

export const useNotifications = defineStore('notifications', () => {
  const permission = ref('granted')

  async function check(): Promise<void> {
    if (!isNative()) return
    permission.value = await call<string>('notification_permission')
  }

  async function openSettings(): Promise<void> {
    await getBridge()?.openUrl(NOTIFICATION_SETTINGS_URL)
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
            title: t('Les notifications d’Remdex sont bloquées'),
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
