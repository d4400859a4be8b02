// hls.js requests through the local proxy: the proxy fetches for the page (the providers send no
// CORS headers) and rewrites playlists so that every later request comes back to it already
// wrapped. Anything already on the loopback address is left as it is.
import Hls from 'hls.js';
import type { HlsConfig, LoaderCallbacks, LoaderConfiguration, LoaderContext } from 'hls.js';

export function proxiedUrl(port: number, url: string): string {
  return `http://127.0.0.1:${port}/proxy?url=${encodeURIComponent(url)}`;
}

export function needsProxy(url: string): boolean {
  return url !== '' && !url.startsWith('http://127.0.0.1');
}

type LoaderClass = NonNullable<typeof Hls.DefaultConfig.loader>;

export function makeProxyLoader(port: number): LoaderClass {
  const Base = Hls.DefaultConfig.loader;
  return class ProxyLoader extends Base {
    load(context: LoaderContext, config: LoaderConfiguration, callbacks: LoaderCallbacks<LoaderContext>): void {
      const wrapped = needsProxy(context.url) ? { ...context, url: proxiedUrl(port, context.url) } : context;
      super.load(wrapped, config, callbacks);
    }
  } as unknown as LoaderClass;
}

// The configuration with the proxy loader as general, fragment and playlist loader.
export function withProxyLoader(config: Partial<HlsConfig>, port: number): Partial<HlsConfig> {
  const Loader = makeProxyLoader(port);
  return { ...config, loader: Loader, fLoader: Loader as HlsConfig['fLoader'], pLoader: Loader as HlsConfig['pLoader'] };
}
