// The local proxy's port, as the program reports it: null while it has none (or the answer is not
// a port).
import { invoke } from '../lib/bridge';

export async function askProxyPort(): Promise<number | null> {
  try {
    const port = await invoke<unknown>('get_proxy_port');
    return typeof port === 'number' && Number.isInteger(port) && port > 0 && port < 65536 ? port : null;
  } catch {
    return null;
  }
}
