// A resume card: the poster with the entry's title, a progress bar, the time left on hover and a
// dismiss button that does not open the card.
import type { KeyboardEvent, MouseEvent } from 'react';
import type { ResumeEntry } from '../../stores/types';
import { PosterImage } from './HomeRowCard';
import { remainingLabel, watchedShare } from './rowLogic';

export interface ContinueWatchingCardProps {
  entry: ResumeEntry;
  poster?: string | null;
  onClick: () => void;
  onDismiss: () => void;
}

export default function ContinueWatchingCard({ entry, poster, onClick, onDismiss }: ContinueWatchingCardProps) {
  const dismiss = (e: MouseEvent) => {
    e.stopPropagation();
    onDismiss();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    onClick();
  };
  return (
    <div className="home-row-card continue-card" role="button" tabIndex={0} onClick={onClick} onKeyDown={onKey} title={entry.title}>
      <div className="home-row-poster">
        <PosterImage src={poster} letter={entry.title} />
        <div className="home-row-veil">
          <span className="home-row-play">▶</span>
        </div>
        <button
          type="button"
          className="cw-dismiss-btn"
          title="Dismiss"
          aria-label="Remove from Continue Watching"
          onClick={dismiss}
        >
          ✕
        </button>
        <span className="home-row-title continue-title">{entry.title}</span>
        <span className="continue-remaining">{remainingLabel(entry)}</span>
        <div className="continue-progress">
          <div className="continue-progress-fill" style={{ width: `${watchedShare(entry) * 100}%` }} />
        </div>
      </div>
    </div>
  );
}
