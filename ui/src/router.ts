import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import AddPage from './pages/AddPage.vue'
import BudgetPage from './pages/BudgetPage.vue'
import HistoryPage from './pages/HistoryPage.vue'
import HomePage from './pages/HomePage.vue'
import ListPage from './pages/ListPage.vue'
import PlaceholderPage from './pages/PlaceholderPage.vue'
import SettingsPage from './pages/SettingsPage.vue'

// Pages still to come show their title only.
const later = (path: string, title: string): RouteRecordRaw => ({ path, component: PlaceholderPage, meta: { title } })

export const routes: RouteRecordRaw[] = [
  { path: '/', component: HomePage },
  { path: '/echeances', component: ListPage },
  { path: '/ajouter', component: AddPage },
  { path: '/agenda', component: () => import('./pages/AgendaPage.vue') },
  { path: '/budget', component: BudgetPage },
  { path: '/historique', component: HistoryPage },
  { path: '/reglages', component: SettingsPage },
  { path: '/:rest(.*)*', redirect: '/' },
]

export function createAppRouter() {
  return createRouter({
    history: createWebHistory('/'),
    routes,
    // A new page starts at its top.
    scrollBehavior: (_to, _from, saved) => saved ?? { top: 0 },
  })
}
