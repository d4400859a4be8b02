// The guide's time grid: a header of time slots, the channel column and the rows area, which
// scrolls both ways and takes the header (sideways) and the column (up and down) with it. Only the
// rows in view and a few around them are in the document; their blocks are computed as they are
// drawn, from each channel's compact guide (epgLayout.ts).
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ProgrammeMap } from '../../stores/useEpgStore';
import type { Channel, EpgProgramme } from '../../stores/types';
import { guideIdOf } from '../live/channelLists';
import { EPG_CHANNEL_COL_PX, EPG_OVERSCAN_ROWS, EPG_ROW_PX, GuideCache, hasPlaceableProgrammes, rowBlocks, visibleRowSpan, type RowSpan } from './epgLayout';
import { blockTooltip, isSelectedBlock, textOf, type EpgSelection } from './epgSelection';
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
  programs: ProgrammeMap;
  selectedProgram: EpgSelection | null;
  onProgramClick(selection: EpgSelection): void;
}

function programmesOf(programs: ProgrammeMap, channel: Channel): EpgProgramme[] | undefined {
  const id = guideIdOf(channel);
  if (!Object.prototype.hasOwnProperty.call(programs, id)) return undefined;
  const list = programs[id];
  return Array.isArray(list) ? list : undefined;
}

interface View {
  span: RowSpan;
  height: number;
}

function sameView(a: View, b: View): boolean {
  return a.height === b.height && a.span.first === b.span.first && a.span.last === b.span.last;
}

// Rows are keyed by their slot among the drawn ones, so that scrolling reuses the elements of the
// rows that left the view for those that came in, instead of making and dropping them.
function slotCount(height: number): number {
  return Math.ceil(height / EPG_ROW_PX) + 2 * EPG_OVERSCAN_ROWS + 2;
}

function EpgGrid({ base, totalWidthPx, timeSlots, nowLinePx, filteredChannels, programs, selectedProgram, onProgramClick }: EpgGridProps) {
  const rowsRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const columnRef = useRef<HTMLDivElement>(null);
  const n = filteredChannels.length;
  const [view, setView] = useState<View>(() => ({ span: visibleRowSpan(0, INITIAL_VISIBLE_HEIGHT, n), height: INITIAL_VISIBLE_HEIGHT }));
  // Each list of this guide is read into its compact form once.
  const guides = useMemo(() => {
    void programs;
    return new GuideCache();
  }, [programs]);

  const follow = useCallback(() => {
    const rows = rowsRef.current;
    if (!rows) return;
    // Everything is read before anything is written, so the scroll costs no extra layout.
    const { scrollLeft, scrollTop, clientHeight } = rows;
    if (headerRef.current) headerRef.current.scrollLeft = scrollLeft;
    if (columnRef.current) columnRef.current.scrollTop = scrollTop;
    const next = { span: visibleRowSpan(scrollTop, clientHeight, n), height: clientHeight };
    setView((prev) => (sameView(prev, next) ? prev : next));
  }, [n]);

  // The visible height follows the rows area's size.
  useLayoutEffect(() => {
    follow();
    const rows = rowsRef.current;
    if (!rows || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(follow);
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
  const nowMs = Date.now();
  const slots = slotCount(view.height);
  const channelCells = [];
  const rowEls = [];
  const { span } = view;
  const last = Math.min(span.last, n - 1);
  for (let i = span.first; i <= last; i++) {
    const channel = filteredChannels[i]!;
    const list = programmesOf(programs, channel);
    const guide = list ? guides.of(list) : null;
    const key = i % slots;
    const top = i * EPG_ROW_PX;
    channelCells.push(<ChannelCell key={key} channel={channel} top={top} />);
    let content;
    if (!hasPlaceableProgrammes(guide)) {
      content = <div className="epg-no-epg">No EPG data</div>;
    } else {
      content = rowBlocks(list!, guide!, base, nowMs).map((b) => {
        const selected = isSelectedBlock(selectedProgram, channel, b.programme);
        const title = textOf(b.programme.title);
        return (
          <div
            key={b.key}
            className={`epg-program${b.onAir ? ' now' : ''}${selected ? ' selected' : ''}`}
            style={{ left: b.left, width: b.width }}
            title={blockTooltip(title, b.startMs, b.stopMs)}
            onClick={() => onProgramClick({ program: b.programme, channel })}
          >
            {b.onAir && <div className="epg-program-progress" style={{ width: `${b.progress}%` }} />}
            <div className="epg-program-time">{formatClock(b.startMs)}</div>
            <div className="epg-program-title">{title}</div>
          </div>
        );
      });
    }
    rowEls.push(
      <div key={key} className="epg-row" style={{ top }} data-row={i}>
        {content}
      </div>,
    );
  }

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

function ChannelCell({ channel, top }: { channel: Channel; top: number }) {
  const logo = textOf(channel.logo);
  return (
    <div className="epg-channel-cell" style={{ top }}>
      <div className="epg-channel-logo">{logo !== '' && <HidingImage key={logo} src={logo} />}</div>
      <span className="epg-channel-name truncate">{textOf(channel.name)}</span>
    </div>
  );
}

// A provider's picture with empty alternative text, hidden when it does not load.
export function HidingImage({ src, className }: { src: string; className?: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return <img className={className} src={src} alt="" loading="lazy" onError={() => setFailed(true)} />;
}
