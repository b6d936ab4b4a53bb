import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import AddPage from './pages/AddPage.vue'
import HomePage from './pages/HomePage.vue'
import PlaceholderPage from './pages/PlaceholderPage.vue'

// Pages still to come show their title only.
const later = (path: string, title: string): RouteRecordRaw => ({ path, component: PlaceholderPage, meta: { title } })

export const routes: RouteRecordRaw[] = [
  { path: '/', component: HomePage },
  later('/echeances', 'Mes échéances'),
  { path: '/ajouter', component: AddPage },
  later('/agenda', 'Votre agenda'),
  later('/budget', 'Votre budget'),
  later('/historique', 'Historique'),
  later('/reglages', 'Réglages'),
  { path: '/:rest(.*)*', redirect: '/' },
]

export function createAppRouter() {
  return createRouter({ history: createWebHistory('/'), routes })
}
