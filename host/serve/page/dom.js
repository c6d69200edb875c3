// Making the page's nodes, and the text they show. Module and profile
// text goes in as text, never as HTML.
export function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

export function formatNumber(value) {
  if (!Number.isFinite(value)) return String(value);
  if (value === 0) return '0';
  return Math.abs(value) >= 1e6 || Math.abs(value) < 1e-3 ? value.toExponential(4) : String(+value.toPrecision(7));
}

// "14:03:27": a time of day to the second, on the page's clock.
export function wallClock(ms) {
  return clockTime(ms).slice(0, 8);
}

export function clockTime(ms) {
  const t = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return `${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}.${String(t.getMilliseconds()).padStart(3, '0')}`;
}

// An element as the user knows it ("needle", "drum", "readout"), from the
// role the host gives it ("element[3] (needle)", "top element"); any other
// reader (a service the module calls) as it is.
const elementKinds = { 'static image': 'picture', needle: 'needle', sprite: 'drum', string: 'readout' };
export function elementName(role) {
  if (role === 'top element') return 'face';
  const kind = /^element\[\d+\] \((.+)\)$/.exec(role)?.[1];
  return kind ? elementKinds[kind] ?? kind : role;
}
