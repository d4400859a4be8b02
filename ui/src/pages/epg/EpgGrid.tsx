// The guide's time grid: a header of time slots, the channel column and the rows area, which
// scrolls both ways and takes the header (sideways) and the column (up and down) with it. Only the
// rows in view and a few around them are in the document; their blocks are computed as they are
// drawn, from the guide store's compact form of each channel (epgLayout.ts).
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { GuideChannel, ProgrammeGuide } from '../../stores/compactGuide';
import type { Channel } from '../../stores/types';
import { guideIdOf } from '../live/channelLists';
import { assignSlots, EPG_CHANNEL_COL_PX, EPG_ROW_PX, hasPlaceableProgrammes, rowBlocks, visibleRowSpan, type RowSpan } from './epgLayout';
import { blockTooltip, textOf, type EpgSelection } from './epgSelection';
import { followNowScrollLeft, formatClock, nowLineShown, type TimeSlot } from './epgTime';

// Until the rows area has been measured.
const INITIAL_VISIBLE_HEIGHT = 600;
// The rows area's scrollbar (styles/epg.css): the column gets as much room at its end, so that
// both reach their last row together.
const SCROLLBAR_PX = 6;

export interface EpgGridProps {
  base: number;
  totalWidthPx: number;
  timeSlots: readonly TimeSlot[];
  nowLinePx: number;
  filteredChannels: readonly Channel[];
  programs: ProgrammeGuide;
  // While a guide answer is grouped: channels in view looked up on their own, and where to ask
  // for those in view that neither lists (stores/earlyChannels.ts).
  early?: ProgrammeGuide | null;
  onMissing?(guideIds: string[]): void;
  selectedProgram: EpgSelection | null;
  onProgramClick(selection: EpgSelection): void;
}

interface View {
  span: RowSpan;
  height: number;
}

function sameView(a: View, b: View): boolean {
  return a.height === b.height && a.span.first === b.span.first && a.span.last === b.span.last;
}

function EpgGrid({ base, totalWidthPx, timeSlots, nowLinePx, filteredChannels, programs, early = null, onMissing, selectedProgram, onProgramClick }: EpgGridProps) {
  const rowsRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const columnRef = useRef<HTMLDivElement>(null);
  const n = filteredChannels.length;
  const [view, setView] = useState<View>(() => ({ span: visibleRowSpan(0, INITIAL_VISIBLE_HEIGHT, n), height: INITIAL_VISIBLE_HEIGHT }));
  // The visible height comes from the resize observer, so the scroll handler reads only the
  // scroll offsets, and writes after it has read.
  const heightRef = useRef(INITIAL_VISIBLE_HEIGHT);
  const synced = useRef({ left: -1, top: -1 });
  // Rows are keyed by an element slot (assignSlots), so scrolling reuses the elements of the rows
  // that left for those that came in, instead of making and dropping them.
  const slotsRef = useRef<Map<number, number>>(new Map());

  const follow = useCallback(() => {
    const rows = rowsRef.current;
    if (!rows) return;
    const { scrollLeft, scrollTop } = rows;
    const height = heightRef.current;
    const was = synced.current;
    if (scrollLeft !== was.left && headerRef.current) headerRef.current.scrollLeft = scrollLeft;
    if (scrollTop !== was.top && columnRef.current) columnRef.current.scrollTop = scrollTop;
    synced.current = { left: scrollLeft, top: scrollTop };
    const next = { span: visibleRowSpan(scrollTop, height, n), height };
    setView((prev) => (sameView(prev, next) ? prev : next));
  }, [n]);

  // The visible height follows the rows area's size.
  useLayoutEffect(() => {
    const rows = rowsRef.current;
    if (!rows) return;
    heightRef.current = rows.clientHeight;
    follow();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      heightRef.current = rows.clientHeight;
      follow();
    });
    observer.observe(rows);
    return () => observer.disconnect();
  }, [follow]);

  // The present stays in sight: a quarter of the visible width from the left, on every tick.
  useLayoutEffect(() => {
    const rows = rowsRef.current;
    if (!rows || nowLinePx <= 0) return;
    rows.scrollLeft = followNowScrollLeft(nowLinePx, rows.clientWidth);
    if (headerRef.current) headerRef.current.scrollLeft = rows.scrollLeft;
  }, [nowLinePx]);

  const lineShown = nowLineShown(nowLinePx);
  // Progress fills move with the now line, so a row that stays in view is not drawn again while
  // the grid scrolls.
  const nowMs = useMemo(() => {
    void nowLinePx;
    return Date.now();
  }, [nowLinePx]);
  const channelCells = [];
  const rowEls = [];
  const missing: string[] = [];
  const { span } = view;
  const last = Math.min(span.last, n - 1);
  const slots = assignSlots(slotsRef.current, { first: span.first, last });
  slotsRef.current = slots;
  for (let i = span.first; i <= last; i++) {
    const channel = filteredChannels[i]!;
    const key = slots.get(i)!;
    const top = i * EPG_ROW_PX;
    const selectedStart = selectedProgram && selectedProgram.channel.id === channel.id ? selectedProgram.program.start : undefined;
    const guideId = guideIdOf(channel);
    let guide = programs.channel(guideId);
    if (!guide && early) {
      guide = early.channel(guideId);
      if (!guide) missing.push(guideId);
    }
    channelCells.push(<ChannelCell key={key} channel={channel} top={top} />);
    rowEls.push(
      <GuideRow
        key={key}
        row={i}
        channel={channel}
        guide={guide}
        base={base}
        nowMs={nowMs}
        selectedStart={selectedStart}
        onProgramClick={onProgramClick}
      />,
    );
  }

  useEffect(() => {
    if (missing.length > 0) onMissing?.(missing);
  });

  const contentHeight = n * EPG_ROW_PX;
  return (
    <div className="epg-grid">
      <div className="epg-time-header-outer">
        <div className="epg-corner" style={{ width: EPG_CHANNEL_COL_PX }} />
        <div className="epg-time-header" ref={headerRef}>
          <div className="epg-time-header-inner" style={{ minWidth: totalWidthPx }}>
            {timeSlots.map((s) => (
              <div key={s.offsetPx} className="epg-time-slot" style={{ left: s.offsetPx }}>
                {s.label}
              </div>
            ))}
            {lineShown && <div className="epg-now-line-header" style={{ left: nowLinePx }} />}
          </div>
        </div>
      </div>
      <div className="epg-body">
        <div className="epg-channel-col" ref={columnRef} style={{ width: EPG_CHANNEL_COL_PX }}>
          <div className="epg-channel-col-inner" style={{ height: contentHeight + SCROLLBAR_PX }}>
            {channelCells}
          </div>
        </div>
        <div className="epg-rows-area" ref={rowsRef} onScroll={follow}>
          <div className="epg-rows-inner" style={{ height: contentHeight, minWidth: totalWidthPx }}>
            {rowEls}
            {lineShown && <div className="epg-now-line" style={{ left: nowLinePx }} />}
          </div>
        </div>
      </div>
    </div>
  );
}

export default memo(EpgGrid);

interface GuideRowProps {
  row: number;
  channel: Channel;
  guide: GuideChannel | null;
  base: number;
  nowMs: number;
  // the start text of the selected programme when it is on this row's channel
  selectedStart: string | undefined;
  onProgramClick(selection: EpgSelection): void;
}

// One channel's row. A row whose inputs did not change is not drawn again; a row's element is
// handed to the next channel that takes its slot.
const GuideRow = memo(function GuideRow({ row, channel, guide, base, nowMs, selectedStart, onProgramClick }: GuideRowProps) {
  const times = guide ? guide.placeable() : null;
  let content;
  if (!guide || !hasPlaceableProgrammes(times)) {
    content = <div className="epg-no-epg">No EPG data</div>;
  } else {
    content = rowBlocks(times!, base, nowMs).map((b) => {
      const selected = selectedStart !== undefined && guide.startText(b.key) === selectedStart;
      const title = textOf(guide.title(b.key));
      return (
        <div
          key={b.key}
          className={`epg-program${b.onAir ? ' now' : ''}${selected ? ' selected' : ''}`}
          style={{ left: b.left, width: b.width }}
          title={blockTooltip(title, b.startMs, b.stopMs)}
          onClick={() => onProgramClick({ program: guide.programme(b.key), channel })}
        >
          {b.onAir && <div className="epg-program-progress" style={{ width: `${b.progress}%` }} />}
          <div className="epg-program-time">{formatClock(b.startMs)}</div>
          <div className="epg-program-title">{title}</div>
        </div>
      );
    });
  }
  return (
    <div className="epg-row" style={{ top: row * EPG_ROW_PX }} data-row={row}>
      {content}
    </div>
  );
});

const ChannelCell = memo(function ChannelCell({ channel, top }: { channel: Channel; top: number }) {
  const logo = textOf(channel.logo);
  return (
    <div className="epg-channel-cell" style={{ top }}>
      <div className="epg-channel-logo">{logo !== '' && <HidingImage key={logo} src={logo} />}</div>
      <span className="epg-channel-name truncate">{textOf(channel.name)}</span>
    </div>
  );
});

// A provider's picture with empty alternative text, hidden when it does not load.
export function HidingImage({ src, className }: { src: string; className?: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return <img className={className} src={src} alt="" loading="lazy" onError={() => setFailed(true)} />;
}
