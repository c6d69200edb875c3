// The stand's JSON API (/api/) as the page uses it. The run's token comes
// in the address's fragment (#token=...), which no request carries; the
// page keeps it in its own origin's storage (scheme, host and port: no
// other server on this machine can read it, as it could a cookie) and sends
// it as Authorization: Bearer on every request. A refusal comes back as an
// ApiError; a request that reaches no server, or a server of another run
// that does not know the token (401: gauge-host serve was started again),
// as a ConnectionError, which is the whole page's concern, not one card's.
export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export class ConnectionError extends Error {
  constructor(restarted) {
    super(restarted ? 'the stand does not know this page\'s token' : 'no answer from the stand');
    this.restarted = restarted;
  }
}

// When the stand last answered (performance.now()), whatever it said.
export const heard = { at: 0 };

const tokenKey = 'gauge-stand-token';

// The token the address brings, kept once the stand has said it is this
// run's (any web page can open the stand at /#token=anything: a token kept
// unchecked would lock this tab out), and taken out of the address bar and
// the tab's history either way; then the token kept, null for none.
// `refused`: the address brought one the stand does not know, and the one
// kept before (if any) stays.
export async function takeToken() {
  const brought = /^#token=([0-9A-Za-z]+)$/.exec(location.hash);
  let refused = false;
  if (brought) {
    history.replaceState(null, '', location.pathname);
    if (await isRunsToken(brought[1])) localStorage.setItem(tokenKey, brought[1]);
    else refused = true;
  }
  return { token: localStorage.getItem(tokenKey), refused };
}

// Whether the stand takes `token`: a HEAD request, answered without a body.
async function isRunsToken(token) {
  try {
    const response = await fetch('/api/modules', { method: 'HEAD', headers: { Authorization: `Bearer ${token}` } });
    return response.ok;
  } catch {
    return false;
  }
}

// Calls `changed` when another of this stand's pages keeps a new token.
export function onTokenKept(changed) {
  addEventListener('storage', (event) => {
    if (event.key === tokenKey && event.newValue) changed();
  });
}

function authorized(headers) {
  return { ...headers, Authorization: `Bearer ${localStorage.getItem(tokenKey)}` };
}

async function refusal(response) {
  const answer = await response.json().catch(() => ({}));
  return new ApiError(response.status, answer.error || `HTTP ${response.status}`);
}

// Sends a request and reads its answer with `read`; fetch fails with a
// TypeError when the network does (no server, or the answer cut off).
async function exchange(path, options, read) {
  try {
    const response = await fetch(path, { ...options, headers: authorized(options.headers) });
    heard.at = performance.now();
    if (response.status === 401) throw new ConnectionError(true);
    if (!response.ok) throw await refusal(response);
    return await read(response);
  } catch (error) {
    throw error instanceof TypeError ? new ConnectionError(false) : error;
  }
}

export function requestJson(method, path, body) {
  return exchange(path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  }, (response) => response.json());
}

// A file's bytes as the body, as they are (a flight to read); its JSON answer.
export function uploadFile(path, file) {
  return exchange(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/octet-stream' },
    body: file,
  }, (response) => response.json());
}

// A file the stand serves (a film), as a Blob.
export function requestBlob(path) {
  return exchange(path, { method: 'GET', headers: {} }, (response) => response.blob());
}

// A picture the stand serves, decoded.
export function requestImage(path) {
  return exchange(path, { method: 'GET', headers: {} }, async (response) => createImageBitmap(await response.blob()));
}

// The cards' frames in one exchange: `parts` maps a module's name to
// { values, base, click } (values: a Map of variable id to value, empty
// for no update cycle; base: the number of the frame its card holds;
// click: a gauge pixel { x, y } clicked after the values, or none; the
// state's `click` then says what it hit). Each module
// answers with its state and picture, or with its refusal ({ name, error,
// status }): a list of { state, pixels }, the pixels straight RGBA or,
// where state.picture.base says so, the runs changed since that frame.
export async function frames(parts, scale, areas) {
  // Own properties whatever the names ("__proto__" too), as JSON.stringify
  // sends them; nan and ±inf by name, which JSON holds as no number.
  const named = (v) => (Number.isFinite(v) ? v : Number.isNaN(v) ? 'nan' : v > 0 ? 'inf' : '-inf');
  const body = Object.fromEntries([...parts].map(([name, { values, base, click }]) =>
    [name, { values: Object.fromEntries([...values].map(([id, v]) => [id, named(v)])), base, click }]));
  const bytes = await exchange(`/api/frames?scale=${scale}&areas=${areas ? 1 : 0}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  }, (response) => response.arrayBuffer());
  // Each module's answer behind its 4-byte length.
  const view = new DataView(bytes);
  const answers = [];
  for (let at = 0; at < bytes.byteLength;) {
    const size = view.getUint32(at, true);
    answers.push(frameAnswer(bytes, at + 4, size));
    at += 4 + size;
  }
  return answers;
}

// One frame answer of `size` bytes at `at`: the state's JSON behind its
// 4-byte length, then the pixels.
function frameAnswer(bytes, at, size) {
  const length = new DataView(bytes).getUint32(at, true);
  const state = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, at + 4, length)));
  return { state, pixels: new Uint8Array(bytes, at + 4 + length, size - 4 - length) };
}
