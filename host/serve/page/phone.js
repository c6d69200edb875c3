// A phone's width (480 CSS pixels and less): the toolbar folds behind its
// Tools button, and the panel picture and the playhead ride in the top bar,
// which stays in view, so that both show while the chart and the cards
// scroll under them. Wider, each goes back to its place.
const narrow = matchMedia('(max-width: 480px)');

// `node` in the dock while the screen is narrow, else where it was.
function dockable(node) {
  const home = node.parentNode, next = node.nextSibling;
  return (docked) => {
    if (docked) document.getElementById('dock').append(node);
    else home.insertBefore(node, next);
  };
}

// Wires the Tools button and docks `nodes` (the panel picture, the
// playhead row) on a narrow screen.
export function setUpPhone(nodes) {
  const toolbar = document.querySelector('.toolbar');
  const toggle = toolbar.querySelector('[data-role="tools"]');
  toggle.addEventListener('click', () => {
    const open = toolbar.classList.toggle('folded') === false;
    toggle.setAttribute('aria-expanded', String(open));
  });
  const moves = nodes.map(dockable);
  const place = () => {
    for (const move of moves) move(narrow.matches);
  };
  narrow.addEventListener('change', place);
  place();
}
