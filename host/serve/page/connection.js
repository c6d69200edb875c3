// The page's connection to the stand. When a request reaches no server (it
// was stopped) or a server that does not know the page's token (it was
// started again, with a new one), one banner says what to do, every
// playback stops, and the page asks again, once a second at most, until a
// server answers; then the banner goes and `reconnect` gets the modules.
// An idle page notices too, and follows what another page set: it asks
// every second while nothing else does (`watch`), four times a second when
// the stand watches its files (a rebuilt module shows within a second). A page without the token
// says where to find it (`needsToken`) rather than that a connection was lost.
import { ConnectionError, heard, onTokenKept, requestJson } from './api.js';
import { stopAll } from './playback.js';

const retryMs = 1000;
const advice = {
  stopped: 'connection lost: start gauge-host serve again',
  restarted: 'connection lost: gauge-host serve was started again with a new token: open the address it printed',
  token: 'this address needs the token that gauge-host serve printed',
  refused: 'the address brought a token this run of gauge-host serve does not know',
};

export const connection = {
  lost: false,
  watchMs: 1000,  // how long an idle page waits before it asks
  reconnect: null,  // (modules) => void
  hold: null,  // () => void: takes every control that changes a module out of use

  // Asks the stand again when it has not answered for a while, so that
  // the page follows what another page set and a stopped server shows
  // without the user doing anything: `follow()` asks for every card's
  // frame, and resolves to false when no card can ask (then the modules
  // are asked for).
  watch(follow) {
    const look = async () => {
      if (!this.lost && performance.now() - heard.at >= this.watchMs) {
        try {
          if (!await follow()) await requestJson('GET', '/api/modules');
        } catch (error) {
          this.handles(error);
        }
      }
      setTimeout(look, this.watchMs / 2);
    };
    setTimeout(look, this.watchMs / 2);
  },

  // True when `error` is the connection's, which this then takes over;
  // false for a refusal that the caller shows.
  handles(error) {
    if (!(error instanceof ConnectionError)) return false;
    this.showBanner(error);
    if (!this.lost) {
      this.lost = true;
      stopAll('stopped: the connection to the stand was lost');
      this.hold();
      this.retry();
    }
    return true;
  },

  // No token, or one that this run does not know: the banner shows the
  // form of the address to open, and the page starts again once one is
  // opened here or in another of its tabs.
  needsToken(refused) {
    const banner = document.getElementById('banner');
    banner.textContent = `${refused ? `${advice.refused}; ` : ''}${advice.token}: ${location.origin}/#token=\u2026`;
    banner.hidden = false;
    addEventListener('hashchange', () => location.reload());
    onTokenKept(() => location.reload());
  },

  // The address brought a token the stand does not know: the page goes on
  // with the one it kept, and says so.
  tokenRefused() {
    const banner = document.getElementById('banner');
    banner.textContent = `${advice.refused}: this page keeps the token it had`;
    banner.hidden = false;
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
