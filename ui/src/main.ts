// The page's first script: kept small, so the splash's first frame comes as soon as the page
// does. It asks for the snapshot, draws the splash, and loads the app's code after that frame.
import './styles/fonts.css'
import './styles/tokens.css'
import './styles/base.css'
import './styles/splash.css'
import { loadFirstFaces } from './state/firstFaces'
import { askFirstSnapshot } from './state/firstSnapshot'
import { reducedMotion } from './state/motion'
import { showSplash, splashWanted, whenSplashDrawn } from './start/splash'

function mount(): void {
  import('./start/mountApp')
    .then(({ mountApp }) => mountApp())
    .catch((e: unknown) => console.error('remdex: the page could not start', e))
}

askFirstSnapshot()
if (splashWanted(window.location.href, reducedMotion())) {
  showSplash()
  // The faces and the app's code come once the splash's first frame is out (see splash.ts); the
  // splash shows for 3 s, the page is ready under it long before.
  whenSplashDrawn(() => {
    void loadFirstFaces()
    mount()
  })
} else {
  // The page's first paint is its content, which waits for the faces and the snapshot.
  void loadFirstFaces()
  mount()
}
