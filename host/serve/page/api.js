// The stand's JSON API (/api/) as the page uses it. The run's token rides
// in the page's cookie; a refusal comes back as an ApiError.
export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function refusal(response) {
  const answer = await response.json().catch(() => ({}));
  return new ApiError(response.status, answer.error || `HTTP ${response.status}`);
}

export async function requestJson(method, path, body) {
  const response = await fetch(path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw await refusal(response);
  return response.json();
}

// A panel's frames in one exchange: `parts` maps a module's name to
// { values, base } (values: a Map of variable id to value, empty for no
// update cycle; base: the number of the frame its card holds). Each module
// answers with its state and picture, or with its refusal ({ name, error,
// status }): a list of { state, pixels }, the pixels straight RGBA or,
// where state.picture.base says so, the runs changed since that frame.
export async function frames(parts, scale, areas) {
  // Own properties whatever the names ("__proto__" too), as JSON.stringify sends them.
  const body = Object.fromEntries([...parts].map(([name, { values, base }]) =>
    [name, { values: Object.fromEntries(values), base }]));
  const response = await fetch(`/api/frames?scale=${scale}&areas=${areas ? 1 : 0}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw await refusal(response);
  // Each module's answer behind its 4-byte length: the state's JSON
  // behind its own, then the pixels.
  const bytes = await response.arrayBuffer();
  const view = new DataView(bytes);
  const answers = [];
  for (let at = 0; at < bytes.byteLength;) {
    const size = view.getUint32(at, true), length = view.getUint32(at + 4, true);
    const state = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, at + 8, length)));
    answers.push({ state, pixels: new Uint8Array(bytes, at + 8 + length, size - 4 - length) });
    at += 4 + size;
  }
  return answers;
}
