// A live stream on a native player under one element of the page, for as long as the component
// lives:
//
//   const live = useNativeLive(channel.stream_url, LIVE_TV_RULES, muted ? 0 : level * 100);
//   return <div ref={live.ref} className="picture" />;   // the picture shows through it
//
// The player follows the element's rectangle, is hidden while there is no element, and is
// destroyed when the component goes (a route change included) or the page unloads. A new url, or
// a new startKey with the same url, starts the stream again.
import { useCallback, useEffect, useState } from 'react';
import { NativeLivePlayer, NO_RECT, type LiveRules, type LiveView } from './nativeLive';
import { RectWatcher, seeThrough } from './pageSurface';

const IDLE_VIEW: LiveView = { status: 'idle', position: 0, duration: 0, paused: false };
const STARTING_VIEW: LiveView = { status: 'starting', position: 0, duration: 0, paused: false };

// The one player drawn under each element.
const owners = new WeakMap<Element, NativeLivePlayer>();

export interface NativeLive {
  ref: (el: HTMLElement | null) => void;
  view: LiveView;
  // Null until the component has mounted.
  player: NativeLivePlayer | null;
}

export function useNativeLive(url: string | null, rules: LiveRules, volume: number, startKey: unknown = url): NativeLive {
  const [player, setPlayer] = useState<NativeLivePlayer | null>(null);
  const [view, setView] = useState<LiveView>(IDLE_VIEW);
  const [element, setElement] = useState<HTMLElement | null>(null);
  // What the player was last asked to play: until the effect starts a new stream, the view of the
  // last one must not show for it (a failure overlay on the next channel, say).
  const [started, setStarted] = useState<{ url: string | null; key: unknown } | null>(null);

  useEffect(() => {
    const p = new NativeLivePlayer(rules, setView);
    setPlayer(p);
    setView(IDLE_VIEW);
    const unload = () => p.close();
    window.addEventListener('pagehide', unload);
    return () => {
      window.removeEventListener('pagehide', unload);
      p.close();
    };
  }, [rules]);

  useEffect(() => {
    player?.setVolume(volume);
  }, [player, volume]);

  // The rectangle first, so the player is made where its picture goes.
  useEffect(() => {
    if (!player) return;
    if (!element) {
      player.setRect(NO_RECT);
      return;
    }
    const previous = owners.get(element);
    if (previous && previous !== player) previous.close();
    owners.set(element, player);
    const giveBack = seeThrough(element);
    const watcher = new RectWatcher(element, (rect) => player.setRect(rect));
    return () => {
      watcher.stop();
      giveBack();
      if (owners.get(element) === player) owners.delete(element);
      player.setRect(NO_RECT);
    };
  }, [player, element]);

  useEffect(() => {
    if (player && url) player.start(url);
    setStarted({ url, key: startKey });
    // startKey restarts the same url on purpose.
  }, [player, url, startKey]);

  const ref = useCallback((el: HTMLElement | null) => setElement(el), []);
  const current = started !== null && started.url === url && Object.is(started.key, startKey);
  return { ref, view: current ? view : url ? STARTING_VIEW : IDLE_VIEW, player };
}
