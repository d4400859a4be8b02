// The programme guide: the active playlist's channels as rows of a four-hour time grid with a line
// for the present, a category filter and a name search. A click on a programme opens the preview,
// which plays the channel muted and leads on to the full-window player.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { guideFetchLog } from '../stores/guideFetchLog';
import { useEpgStore } from '../stores/useEpgStore';
import { usePlaylistStore } from '../stores/usePlaylistStore';
import { ALL_CATEGORY } from './live/channelLists';
import { useChannelIndex } from './live/useChannelIndex';
import EpgCategoryPanel from './epg/EpgCategoryPanel';
import EpgGrid from './epg/EpgGrid';
import EpgPreviewPanel from './epg/EpgPreviewPanel';
import { fullscreenState, type EpgSelection } from './epg/epgSelection';
import { buildTimeSlots, EPG_TOTAL_WIDTH_PX, epgWindowStart, NOW_LINE_TICK_MS, nowLinePosition } from './epg/epgTime';
import { guideChannels } from './epg/guideChannels';
import { addressSetKey, fetchStaleGuides, guideAddresses } from './epg/guideLoading';
import '../styles/epg.css';

const ignore = () => {};
const NO_CATEGORIES: readonly string[] = [];
const fetchEpg = (url: string) => useEpgStore.getState().fetchEpg(url);
const wantEarly = (guideIds: string[]) => useEpgStore.getState().wantEarly(guideIds);

export default function EpgPage() {
  const navigate = useNavigate();
  const activePlaylistId = usePlaylistStore((s) => s.activePlaylistId);
  const channels = usePlaylistStore((s) => s.channels);
  const loading = usePlaylistStore((s) => s.channelsLoading);
  const preview = usePlaylistStore((s) => s.channelPreview);
  const programs = useEpgStore((s) => s.programs);
  const early = useEpgStore((s) => s.early);
  const sources = useEpgStore((s) => s.sources);

  const [base] = useState(() => epgWindowStart(Date.now()));
  const [category, setCategory] = useState(ALL_CATEGORY);
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [selection, setSelection] = useState<EpgSelection | null>(null);
  const [nowLinePx, setNowLinePx] = useState(() => nowLinePosition(Date.now(), base));

  useEffect(() => {
    if (activePlaylistId) void usePlaylistStore.getState().fetchChannels(activePlaylistId);
    useEpgStore.getState().loadSources().catch(ignore);
  }, [activePlaylistId]);

  const addresses = useMemo(() => guideAddresses(sources), [sources]);
  const addressKey = addressSetKey(addresses);
  const startedThisVisit = useRef(new Set<string>());
  useEffect(() => {
    fetchStaleGuides(addresses, guideFetchLog, Date.now(), fetchEpg, startedThisVisit.current);
    // A new list with the same addresses fetches nothing more.
  }, [addressKey]);

  useEffect(() => {
    const timer = window.setInterval(() => setNowLinePx(nowLinePosition(Date.now(), base)), NOW_LINE_TICK_MS);
    return () => window.clearInterval(timer);
  }, [base]);

  // A large list counts as loading until it is indexed.
  const index = useChannelIndex(channels);
  const listLoading = loading || index === null;
  // The guide lists its categories in plain code-unit order.
  const categories = index?.plainCategories ?? NO_CATEGORIES;
  const shown = useMemo(
    () => guideChannels({ index, category, search: deferredSearch, channels, loading, preview, activePlaylistId }),
    [index, category, deferredSearch, channels, loading, preview, activePlaylistId],
  );
  const timeSlots = useMemo(() => buildTimeSlots(base), [base]);

  const onProgramClick = useCallback((s: EpgSelection) => setSelection(s), []);
  const closePreview = useCallback(() => setSelection(null), []);
  const watchFullscreen = () => {
    if (selection) navigate('/player', { state: fullscreenState(selection) });
  };

  return (
    <div className="epg-screen">
      <EpgCategoryPanel channelCount={channels.length} categories={categories} selected={category} search={search} onSearch={setSearch} onSelect={setCategory} />
      <div className="epg-main">
        <div className="epg-topbar">
          <span className="epg-topbar-title">EPG Guide</span>
          {listLoading && <span className="epg-badge">Loading…</span>}
          {!listLoading && channels.length === 0 && <span className="epg-topbar-empty">No channels — add a playlist first</span>}
        </div>
        <EpgGrid
          base={base}
          totalWidthPx={EPG_TOTAL_WIDTH_PX}
          timeSlots={timeSlots}
          nowLinePx={nowLinePx}
          filteredChannels={shown}
          programs={programs}
          early={early}
          onMissing={wantEarly}
          selectedProgram={selection}
          onProgramClick={onProgramClick}
        />
      </div>
      {selection && <EpgPreviewPanel selection={selection} onClose={closePreview} onWatchFullscreen={watchFullscreen} />}
    </div>
  );
}
