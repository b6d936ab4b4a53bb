import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import HomePage from './pages/HomePage.vue'
import ListPage from './pages/ListPage.vue'

export const routes: RouteRecordRaw[] = [
  { path: '/', component: HomePage },
  { path: '/echeances', component: ListPage },
  // The other pages come with their first visit: the page's start parses only the home page and
  // the list.
  { path: '/ajouter', component: () => import('./pages/AddPage.vue') },
  { path: '/agenda', component: () => import('./pages/AgendaPage.vue') },
  { path: '/budget', component: () => import('./pages/BudgetPage.vue') },
  { path: '/historique', component: () => import('./pages/HistoryPage.vue') },
  { path: '/reglages', component: () => import('./pages/SettingsPage.vue') },
  { path: '/:rest(.*)*', redirect: '/' },
]

export function createAppRouter() {
  // Read as a navigation starts, while the old page's layout is still clean: scrolling a new page
  // to its top forces its layout at once, which is needless when the window is at the top already.
  let scrolled = true
  const router = createRouter({
    history: createWebHistory('/'),
    routes,
    // A new page starts at its top.
    scrollBehavior: (_to, _from, saved) => saved ?? (scrolled ? { top: 0 } : false),
  })
  router.beforeEach(() => {
    scrolled = typeof window === 'undefined' || window.scrollY !== 0 || window.scrollX !== 0
  })
  return router
}
