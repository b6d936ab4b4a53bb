// The app proper: Vue, the store, the router and the frame, mounted on #app. Loaded by the page's
// first script (main.ts), after the splash's first frame when there is one.
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from '../App.vue'
import { createAppRouter } from '../router'
import { initLang, loadLangTables } from '../state/i18n'
import { watchAttention } from '../state/motion'
import { beginFirstLoad } from '../state/startup'

export async function mountApp(): Promise<void> {
  watchAttention()
  const lang = initLang()
  const app = createApp(App).use(createPinia()).use(createAppRouter())
  beginFirstLoad()
  if (lang !== 'fr') await loadLangTables()
  app.mount('#app')
}
