import { createApp } from 'vue'
import { createPinia } from 'pinia'
import './styles/fonts.css'
import './styles/tokens.css'
import './styles/base.css'
import App from './App.vue'
import { createAppRouter } from './router'
import { initLang } from './state/i18n'

initLang()

createApp(App).use(createPinia()).use(createAppRouter()).mount('#app')
