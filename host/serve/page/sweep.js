// A card's sweep: plays the chosen number variable from the low end of its
// slider to the high end and back, over the chosen period, until paused or
// stopped. Switches are not swept.
import { element } from './dom.js';
import { Playback } from './playback.js';

const periods = [2, 4, 10, 30];  // seconds from low to high and back

export class Sweep {
  constructor(variables, set) {
    const swept = [...variables].filter(([, row]) => row.slider);
    this.choice = element('select', { 'data-role': 'sweep-variable', title: 'Variable to sweep' },
      ...swept.map(([id, row]) => element('option', { value: id, text: row.label })));
    this.period = element('select', { 'data-role': 'sweep-period', title: 'Time from the low end to the high end and back' },
      ...periods.map((s) => element('option', { value: s, text: `${s} s` })));
    this.period.value = '4';
    const play = element('button', { type: 'button', 'data-role': 'sweep' });
    const stop = element('button', { type: 'button', 'data-role': 'sweep-stop', text: 'Stop' });
    const status = element('span', { class: 'status', 'data-role': 'sweep-status' });
    this.node = element('div', { class: 'sweep' },
      element('div', { class: 'sweep-row' }, element('span', { class: 'label', text: 'Sweep' }), this.choice),
      element('div', { class: 'sweep-row' }, element('span', { class: 'label', text: 'a round in' }), this.period, play, stop),
      status);
    this.node.hidden = swept.length === 0;
    this.playback = new Playback('sweep', { play, stop, status }, {
      rate: () => 1 / Number(this.period.value),
      drives: () => [this.choice.value],
      step: (turns) => {
        const id = this.choice.value;
        const row = variables.get(id);
        const phase = turns % 1;
        const value = row.at(phase < 0.5 ? phase * 2 : 2 - phase * 2);
        row.show(value);
        set(new Map([[id, value]]));
        return true;
      },
    });
    this.choice.addEventListener('change', () => this.playback.stop());
  }

  stop(why) {
    this.playback.stop(why);
  }
}
