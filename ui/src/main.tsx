import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router-dom';
import ReloadedToast from './components/ReloadedToast';
import { RELOADED_TEXT, takeReloadedFlag } from './lib/reloadNotice';
import { placeFrameMark } from './player/frameMark';
import { AppRoutes } from './routes';
import './styles.css';

// Taken before the router reads the address, which then never shows the flag.
const reload = takeReloadedFlag(window.location.search);
if (reload.reloaded) {
  const { pathname, hash } = window.location;
  window.history.replaceState(window.history.state, '', pathname + reload.search + hash);
  console.info(`[reload] ${RELOADED_TEXT} (${pathname})`);
}

placeFrameMark();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <BrowserRouter>
        <AppRoutes />
      </BrowserRouter>
      {reload.reloaded && <ReloadedToast />}
    </StrictMode>,
  );
}
