import { Outlet } from 'react-router-dom';

// The frame around most pages (title bar, sidebar, start-up loads) comes with a later change;
// until then it only shows the current page.
export default function AppLayout() {
  return <Outlet />;
}
