// The local proxy's port as one player component knows it: null until the program reports one,
// then kept for the component's life.
import { invoke } from '../lib/bridge';

export async function askProxyPort(): Promise<number | null> {
  try {
    const port = await invoke<unknown>('get_proxy_port');
    return typeof port === 'number' && Number.isInteger(port) && port > 0 && port < 65536 ? port : null;
  } catch {
    return null;
  }
}

export class ProxyPortCache {
  port: number | null = null;

  // Asks the program unless a port is already known; a failed or empty answer leaves it unknown.
  async fill(): Promise<number | null> {
    if (this.port !== null) return this.port;
    const port = await askProxyPort();
    if (port !== null && this.port === null) this.port = port;
    return this.port;
  }
}
