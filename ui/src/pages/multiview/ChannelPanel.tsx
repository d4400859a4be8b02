// The channel list of the Multiview page: the channels offered for the target panel, a search,
// and a field for a pasted stream address.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import type { Channel } from '../../stores/types';

interface Props {
  target: number;
  targetUrl: string;
  channels: readonly Channel[];
  search: string;
  urlFormShown: boolean;
  urlText: string;
  onSearch(text: string): void;
  onChoose(channel: Channel): void;
  onClose(): void;
  onShowUrlForm(shown: boolean): void;
  onUrlText(text: string): void;
  onPlayUrl(): void;
}

export default function ChannelPanel(props: Props) {
  const { target, targetUrl, channels, search, urlFormShown, urlText } = props;
  const searchRef = useRef<HTMLInputElement>(null);
  // The search takes the focus whenever the list opens for a panel.
  useEffect(() => searchRef.current?.focus(), [target]);

  const onUrlKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') props.onPlayUrl();
  };

  return (
    <div className="mv-channel-panel">
      <div className="mv-channel-header">
        <span className="mv-channel-title">Assign to Panel {target + 1}</span>
        <button type="button" className="mv-channel-close" title="Close" onClick={props.onClose}>
          ✕
        </button>
      </div>
      <input
        ref={searchRef}
        className="dark-field mv-channel-search"
        type="text"
        placeholder="Search channels…"
        value={search}
        onChange={(e) => props.onSearch(e.currentTarget.value)}
      />
      <div className="mv-channel-list">
        {channels.length === 0 ? (
          <div className="mv-channel-empty">No channels found</div>
        ) : (
          channels.map((c) => {
            const assigned = targetUrl !== '' && c.stream_url === targetUrl;
            return (
              <button key={c.id} type="button" className={`mv-ch-item${assigned ? ' assigned' : ''}`} title={c.name} onClick={() => props.onChoose(c)}>
                <span className="mv-ch-logo">{c.logo ? <img src={c.logo} alt="" loading="lazy" onError={(e) => (e.currentTarget.style.display = 'none')} /> : null}</span>
                <span className="mv-ch-name truncate">{c.name}</span>
                {assigned && <span className="mv-ch-check">✓</span>}
              </button>
            );
          })
        )}
      </div>
      <div className="mv-url-area">
        {urlFormShown ? (
          <div className="mv-url-form">
            <input
              autoFocus
              className="dark-field mv-url-input"
              type="text"
              placeholder="Paste stream URL…"
              value={urlText}
              onChange={(e) => props.onUrlText(e.currentTarget.value)}
              onKeyDown={onUrlKey}
            />
            <div className="mv-url-buttons">
              <button type="button" className="btn-outline mv-url-back" onClick={() => props.onShowUrlForm(false)}>
                ← Back
              </button>
              <button type="button" className="btn-accent mv-url-play" onClick={props.onPlayUrl}>
                Play
              </button>
            </div>
          </div>
        ) : (
          <button type="button" className="mv-url-btn" onClick={() => props.onShowUrlForm(true)}>
            Enter URL manually
          </button>
        )}
      </div>
    </div>
  );
}
