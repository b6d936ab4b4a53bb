import { createApp } from 'vue'
import { createPinia } from 'pinia'
import './styles/fonts.css'
import './styles/tokens.css'
import './styles/base.css'
import App from './App.vue'
import { createAppRouter } from './router'
import { initLang } from './state/i18n'

// The faces the first screen uses; the page is drawn once they are in, so no heading shows in a fallback serif.
const FIRST_FACES = [
  '600 1em "Cormorant Garamond"',
  '500 1em "Cormorant Garamond"',
  '400 1em Inter',
  '500 1em Inter',
  '600 1em Inter',
]

async function fontsReady(limitMs = 2500): Promise<void> {
  if (typeof document === 'undefined' || !document.fonts?.load) return
  const loading = Promise.all(FIRST_FACES.map((f) => document.fonts.load(f))).catch(() => undefined)
  await Promise.race([loading, new Promise((r) => setTimeout(r, limitMs))])
}

initLang()

void fontsReady().then(() => {
  createApp(App).use(createPinia()).use(createAppRouter()).mount('#app')
})
