import type { ReactNode } from 'react';
import { NavLink } from 'react-router-dom';

// Line icons drawn on a 24 x 24 grid with the current colour.
function Icon({ children }: { children: ReactNode }) {
  return (
    <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {children}
    </svg>
  );
}

export interface NavItem {
  label: string;
  path: string;
  icon: ReactNode;
}

export const NAV_ITEMS: readonly NavItem[] = [
  {
    label: 'Home',
    path: '/',
    icon: (
      <Icon>
        <path d="M3 11l9-7 9 7" />
        <path d="M5 10v10h5v-6h4v6h5V10" />
      </Icon>
    ),
  },
  {
    label: 'Search',
    path: '/search',
    icon: (
      <Icon>
        <circle cx="11" cy="11" r="7" />
        <path d="M20 20l-4-4" />
      </Icon>
    ),
  },
  {
    label: 'Live TV',
    path: '/live',
    icon: (
      <Icon>
        <rect x="2" y="7" width="20" height="14" rx="2" />
        <path d="M8 2l4 5 4-5" />
      </Icon>
    ),
  },
  {
    label: 'EPG Guide',
    path: '/epg',
    icon: (
      <Icon>
        <rect x="3" y="4" width="18" height="16" rx="2" />
        <path d="M3 9h18M8 9v11" />
      </Icon>
    ),
  },
  {
    label: 'Multiview',
    path: '/multiview',
    icon: (
      <Icon>
        <rect x="3" y="3" width="8" height="8" rx="1" />
        <rect x="13" y="3" width="8" height="8" rx="1" />
        <rect x="3" y="13" width="8" height="8" rx="1" />
        <rect x="13" y="13" width="8" height="8" rx="1" />
      </Icon>
    ),
  },
  {
    label: 'Movies',
    path: '/vod',
    icon: (
      <Icon>
        <rect x="3" y="3" width="18" height="18" rx="2" />
        <path d="M7 3v18M17 3v18M3 8h4M3 12h4M3 16h4M17 8h4M17 12h4M17 16h4" />
      </Icon>
    ),
  },
  {
    label: 'Series',
    path: '/series',
    icon: (
      <Icon>
        <rect x="3" y="9" width="18" height="12" rx="2" />
        <path d="M6 6h12M9 3h6" />
      </Icon>
    ),
  },
  {
    label: 'My List',
    path: '/mylist',
    icon: (
      <Icon>
        <path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3l-5.6 2.9 1.1-6.2L3 9.6l6.2-.9z" />
      </Icon>
    ),
  },
];

const SETTINGS_ICON = (
  <Icon>
    <circle cx="12" cy="12" r="3" />
    <path d="M19.4 15a1.7 1.7 0 00.3 1.8l.1.1a2 2 0 11-2.8 2.8l-.1-.1a1.7 1.7 0 00-1.8-.3 1.7 1.7 0 00-1 1.5V21a2 2 0 11-4 0v-.1a1.7 1.7 0 00-1.1-1.5 1.7 1.7 0 00-1.8.3l-.1.1a2 2 0 11-2.8-2.8l.1-.1a1.7 1.7 0 00.3-1.8 1.7 1.7 0 00-1.5-1H3a2 2 0 110-4h.1a1.7 1.7 0 001.5-1.1 1.7 1.7 0 00-.3-1.8l-.1-.1a2 2 0 112.8-2.8l.1.1a1.7 1.7 0 001.8.3H9a1.7 1.7 0 001-1.5V3a2 2 0 114 0v.1a1.7 1.7 0 001 1.5 1.7 1.7 0 001.8-.3l.1-.1a2 2 0 112.8 2.8l-.1.1a1.7 1.7 0 00-.3 1.8V9a1.7 1.7 0 001.5 1H21a2 2 0 110 4h-.1a1.7 1.7 0 00-1.5 1z" />
  </Icon>
);

function NavEntry({ label, path, icon }: NavItem) {
  // "/" is active only on exactly "/"; the others also on the paths below them.
  return (
    <NavLink to={path} end={path === '/'} className="nav-item" data-label={label} aria-label={label}>
      {icon}
    </NavLink>
  );
}

export default function Sidebar() {
  return (
    <nav className="sidebar">
      <img className="logo-mark" src="/logo.png" alt="Morvellance" />
      <div className="sidebar-nav">
        {NAV_ITEMS.map((item) => (
          <NavEntry key={item.path} {...item} />
        ))}
      </div>
      <div className="sidebar-divider" />
      <NavEntry label="Settings" path="/settings" icon={SETTINGS_ICON} />
    </nav>
  );
}
