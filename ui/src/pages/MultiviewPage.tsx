// Multiview: two to four live streams side by side, one of them heard. Each cell plays on its own
// native player under the page, which reloads a stream that stops moving; a sidebar of layouts,
// panels and channel groups folds itself away when the pointer leaves it alone.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { usePlaylistStore } from '../stores/usePlaylistStore';
import type { Channel } from '../stores/types';
import { useChannelIndex } from './live/useChannelIndex';
import { ALL_CATEGORY, channelChoices } from './multiview/channelChoices';
import ChannelPanel from './multiview/ChannelPanel';
import { assignPanel, changeLayout, makePanels, typedAddress, type LayoutKey, type MultiviewPanel } from './multiview/layouts';
import MultiviewCell from './multiview/MultiviewCell';
import MultiviewSidebar from './multiview/MultiviewSidebar';
import { collapseButton, screenClass } from './multiview/sidebarFold';
import { useSidebarFold } from './multiview/useSidebarFold';
import '../styles/multiview.css';

const NO_CHANNELS: readonly Channel[] = [];
const NO_CATEGORIES: readonly string[] = [];

export default function MultiviewPage() {
  const activePlaylistId = usePlaylistStore((s) => s.activePlaylistId);
  const channels = usePlaylistStore((s) => s.channels);

  const [layout, setLayout] = useState<LayoutKey>('2H');
  const [panels, setPanels] = useState<readonly MultiviewPanel[]>(() => makePanels(2));
  const [focus, setFocus] = useState(0);
  const [category, setCategory] = useState(ALL_CATEGORY);
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [target, setTarget] = useState<number | null>(null);
  const [urlFormShown, setUrlFormShown] = useState(false);
  const [urlText, setUrlText] = useState('');
  const fold = useSidebarFold();

  // Every assignment of a panel, so the same channel chosen again starts again.
  const [starts, setStarts] = useState<readonly number[]>([0, 0, 0, 0]);

  // The latest panels and focus, for the handlers.
  const panelsRef = useRef(panels);
  const focusRef = useRef(focus);
  focusRef.current = focus;
  const targetRef = useRef(target);
  targetRef.current = target;
  const updatePanels = useCallback((change: (p: readonly MultiviewPanel[]) => readonly MultiviewPanel[]) => {
    const next = change(panelsRef.current);
    if (next === panelsRef.current) return;
    panelsRef.current = next;
    setPanels(next);
  }, []);

  useEffect(() => {
    if (activePlaylistId) void usePlaylistStore.getState().fetchChannels(activePlaylistId);
  }, [activePlaylistId]);

  // Until a large list is indexed, its categories and channels are not offered yet.
  const index = useChannelIndex(channels);
  const categories = index?.plainCategories ?? NO_CATEGORIES;
  const choices = useMemo(() => (target === null || index === null ? NO_CHANNELS : channelChoices(index, category, deferredSearch)), [target, index, category, deferredSearch]);

  const chooseTarget = useCallback((id: number) => {
    setTarget(id);
    setCategory(ALL_CATEGORY);
    setSearch('');
    setUrlFormShown(false);
  }, []);

  // A cell chosen in the grid opens its channel list, which lives in the sidebar: a folded
  // sidebar comes back to show it.
  const { panelChosen } = fold;
  const chooseCell = useCallback(
    (id: number) => {
      chooseTarget(id);
      panelChosen();
    },
    [chooseTarget, panelChosen],
  );

  const moveFocus = useCallback((id: number) => setFocus(id), []);

  const assign = (url: string, title: string) => {
    const id = targetRef.current;
    if (id === null) return;
    setStarts((s) => s.map((n, i) => (i === id ? n + 1 : n)));
    updatePanels((p) => assignPanel(p, id, url, title));
  };

  const chooseChannel = (channel: Channel) => assign(channel.stream_url, channel.name);

  const playTyped = () => {
    const url = typedAddress(urlText);
    if (url === null || targetRef.current === null) return;
    assign(url, url);
    setUrlText('');
    setUrlFormShown(false);
  };

  const chooseLayout = (key: LayoutKey) => {
    const change = changeLayout(panelsRef.current, focusRef.current, key);
    // The list cannot go on assigning to a panel that is gone.
    if (targetRef.current !== null && change.dropped.includes(targetRef.current)) setTarget(null);
    updatePanels(() => change.panels);
    setFocus(change.focus);
    setLayout(key);
  };

  const targetPanel = target === null ? undefined : panels.find((p) => p.id === target);

  return (
    <div className={screenClass(fold.state)}>
      {fold.state.collapsed && <div className="mv-sidebar-trigger" onMouseEnter={fold.onTriggerEnter} />}
      <div className="mv-left-panels" ref={fold.panelsRef} onMouseEnter={fold.onPanelsPointer} onMouseMove={fold.onPanelsPointer} onMouseLeave={fold.onPanelsLeave}>
        <MultiviewSidebar
          channelCount={channels.length}
          collapse={collapseButton(fold.state)}
          layout={layout}
          panels={panels}
          target={target}
          categories={categories}
          category={category}
          onToggle={fold.toggle}
          onLayout={chooseLayout}
          onTarget={chooseTarget}
          onCategory={setCategory}
        />
        {targetPanel && (
          <ChannelPanel
            target={targetPanel.id}
            targetUrl={targetPanel.url}
            channels={choices}
            search={search}
            urlFormShown={urlFormShown}
            urlText={urlText}
            onSearch={setSearch}
            onChoose={chooseChannel}
            onClose={() => setTarget(null)}
            onShowUrlForm={setUrlFormShown}
            onUrlText={setUrlText}
            onPlayUrl={playTyped}
          />
        )}
      </div>
      <div className={`mv-grid mv-layout-${layout}`}>
        {panels.map((p) => (
          <MultiviewCell key={p.id} panel={p} focused={p.id === focus} targeted={p.id === target} startKey={starts[p.id] ?? 0} onFocus={moveFocus} onEdit={chooseCell} />
        ))}
      </div>
    </div>
  );
}
