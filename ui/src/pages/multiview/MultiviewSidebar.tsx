// The Multiview sidebar: title and collapse button, playlist picker, layouts, panels and the
// channel filter.
import CategoryList from '../../components/CategoryList';
import PlaylistPicker from '../../components/PlaylistPicker';
import { ALL_CATEGORY } from './channelChoices';
import { LAYOUT_KEYS, LAYOUT_PANEL_COUNT, LAYOUT_TITLES, type LayoutKey, type MultiviewPanel } from './layouts';

interface Props {
  channelCount: number;
  collapse: { glyph: string; title: string };
  layout: LayoutKey;
  panels: readonly MultiviewPanel[];
  target: number | null;
  categories: readonly string[];
  category: string;
  onToggle(): void;
  onLayout(layout: LayoutKey): void;
  onTarget(id: number): void;
  onCategory(category: string): void;
}

export default function MultiviewSidebar(props: Props) {
  const { channelCount, collapse, layout, panels, target, categories, category } = props;
  return (
    <div className="floating-panel category-panel mv-sidebar">
      <div className="mv-sidebar-header">
        <span className="category-header">Multiview</span>
        <span className="count-chip">{channelCount}</span>
        <button type="button" className="mv-collapse-btn" title={collapse.title} onClick={props.onToggle}>
          {collapse.glyph}
        </button>
      </div>
      <div className="mv-picker">
        <PlaylistPicker />
      </div>
      <div className="category-section-label mv-section-label">LAYOUT</div>
      <div className="mv-layout-row">
        {LAYOUT_KEYS.map((key) => (
          <button
            key={key}
            type="button"
            className={`mv-cat-layout-btn${key === layout ? ' active' : ''}`}
            title={LAYOUT_TITLES[key]}
            data-layout={key}
            onClick={() => props.onLayout(key)}
          >
            <span className={`mv-layout-icon mv-icon-${key}`}>
              {Array.from({ length: LAYOUT_PANEL_COUNT[key] }, (_, i) => (
                <span key={i} />
              ))}
            </span>
          </button>
        ))}
      </div>
      <div className="category-section-label mv-section-label">PANELS</div>
      {panels.map((p) => (
        <button
          key={p.id}
          type="button"
          className={`category-item mv-panel-item${p.id === target ? ' active' : ''}`}
          title={p.title || undefined}
          onClick={() => props.onTarget(p.id)}
        >
          <span className="cat-dot" />
          <span className="truncate">{p.title !== '' ? p.title : `Panel ${p.id + 1} — empty`}</span>
        </button>
      ))}
      <div className="mv-separator" />
      <div className="category-section-label mv-section-label">FILTER</div>
      <button type="button" className={`category-item mv-filter-item${category === ALL_CATEGORY ? ' active' : ''}`} onClick={() => props.onCategory(ALL_CATEGORY)}>
        <span className="cat-dot" />
        <span className="truncate">All Channels</span>
      </button>
      <CategoryList categories={categories} selected={category} onSelect={props.onCategory} itemClass="mv-filter-item" />
    </div>
  );
}
