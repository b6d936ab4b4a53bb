import { createApp } from 'vue'
import { createPinia } from 'pinia'
import './styles/fonts.css'
import './styles/tokens.css'
import './styles/base.css'
import App from './App.vue'
import { createAppRouter } from './router'
import { loadFirstFaces } from './state/firstFaces'
import { initLang, loadLangTables } from './state/i18n'
import { beginFirstLoad } from './state/startup'

const lang = initLang()

// The faces and the snapshot are asked for at once and arrive side by side; the frame is
// mounted meanwhile (the splash needs neither) and shows the page once both are in.
void loadFirstFaces()
const app = createApp(App).use(createPinia()).use(createAppRouter())
beginFirstLoad()
if (lang === 'fr') app.mount('#app')
else void loadLangTables().finally(() => app.mount('#app'))
