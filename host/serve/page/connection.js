// The page's connection to the stand. When a request reaches no server (it
// was stopped) or a server that does not know the page's token (it was
// started again, with a new one), one banner says what to do, every
// playback stops, and the page asks again, once a second at most, until a
// server answers; then the banner goes and `reconnect` gets the modules.
// An idle page notices too: it asks every few seconds while nothing else
// does (`watch`). A page without the token says where to find it
// (`needsToken`) rather than that a connection was lost.
import { ConnectionError, heard, onTokenKept, requestJson } from './api.js';
import { stopAll } from './playback.js';

const retryMs = 1000;
const watchMs = 2000;
const advice = {
  stopped: 'connection lost: start gauge-host serve again',
  restarted: 'connection lost: gauge-host serve was started again with a new token: open the address it printed',
  token: 'this address needs the token that gauge-host serve printed',
};

export const connection = {
  lost: false,
  reconnect: null,  // (modules) => void

  // Asks the stand for its modules when it has not answered for a while, so
  // that a stopped server shows without the user doing anything.
  watch() {
    setInterval(async () => {
      if (this.lost || performance.now() - heard.at < watchMs) return;
      try {
        await requestJson('GET', '/api/modules');
      } catch (error) {
        this.handles(error);
      }
    }, watchMs);
  },

  // True when `error` is the connection's, which this then takes over;
  // false for a refusal that the caller shows.
  handles(error) {
    if (!(error instanceof ConnectionError)) return false;
    this.showBanner(error);
    if (!this.lost) {
      this.lost = true;
      stopAll('stopped: the connection to the stand was lost');
      this.retry();
    }
    return true;
  },

  // No token, or one that this run does not know: the banner shows the
  // form of the address to open, and the page starts again once one is
  // opened here or in another of its tabs.
  needsToken() {
    const banner = document.getElementById('banner');
    banner.textContent = `${advice.token}: ${location.origin}/#token=\u2026`;
    banner.hidden = false;
    addEventListener('hashchange', () => location.reload());
    onTokenKept(() => location.reload());
  },

  showBanner(error) {
    const banner = document.getElementById('banner');
    banner.textContent = error.restarted ? advice.restarted : advice.stopped;
    banner.hidden = false;
  },

  async retry() {
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, retryMs));
      try {
        const { modules } = await requestJson('GET', '/api/modules');
        this.lost = false;
        document.getElementById('banner').hidden = true;
        this.reconnect(modules);
        return;
      } catch (error) {
        if (error instanceof ConnectionError) this.showBanner(error);
      }
    }
  },
};
