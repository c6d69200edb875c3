// A card's picture: the frames the stand sends, drawn on a canvas. The
// canvas keeps the pixels as they came (its `pixels`): it stores them
// premultiplied, so partly transparent ones read back rounded. Changed
// pixels go over the kept ones, and only their rows are put.
import { element } from './dom.js';

// Runs of changed pixels (a 4-byte first pixel, a 4-byte count, their
// RGBA bytes) written over `image`; the rows they touch, [first, last].
function applyChangedSpans(image, spans) {
  const view = new DataView(spans.buffer, spans.byteOffset, spans.byteLength);
  const pixels = image.width * image.height;
  let first = image.height, last = -1;
  for (let at = 0; at < spans.byteLength;) {
    const start = view.getUint32(at, true), count = view.getUint32(at + 4, true);
    if (start + count > pixels || at + 8 + count * 4 > spans.byteLength) throw new Error('a run of changed pixels lies outside the picture');
    image.data.set(spans.subarray(at + 8, at + 8 + count * 4), start * 4);
    first = Math.min(first, Math.floor(start / image.width));
    last = Math.max(last, Math.floor((start + count - 1) / image.width));
    at += 8 + count * 4;
  }
  return [first, last];
}

export class Picture {
  constructor(name, width, height) {
    this.canvas = element('canvas', { 'data-role': 'picture', role: 'img', 'aria-label': `${name} gauge`,
      width: width || 0, height: height || 0 });
    this.context = this.canvas.getContext('2d');
    this.frames = 0;
    this.frameNumber = 0;  // the stand's number of the frame on the canvas
  }

  // On screen with the browser's next frame, `cssPerPixel` CSS pixels per
  // picture pixel (less than one where the screen has more pixels than CSS
  // counts); data-frame counts the pictures.
  draw(picture, pixels, cssPerPixel) {
    const { width, height } = picture;
    const canvas = this.canvas;
    let rows = [0, height - 1];
    if (picture.base && picture.base === this.frameNumber) {
      rows = applyChangedSpans(canvas.pixels, pixels);
    } else {
      canvas.pixels = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, width * height * 4), width, height);
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
    }
    this.size(width * cssPerPixel, height * cssPerPixel);
    this.frameNumber = picture.frame;
    if (rows[0] <= rows[1]) this.context.putImageData(canvas.pixels, 0, 0, 0, rows[0], width, rows[1] - rows[0] + 1);
    canvas.dataset.frame = ++this.frames;
  }

  // The same picture again (frame number `picture.frame`), at `cssPerPixel`.
  keep(picture, cssPerPixel) {
    this.size(picture.width * cssPerPixel, picture.height * cssPerPixel);
    this.frameNumber = picture.frame;
  }

  // The size on the page, in CSS pixels (set through the CSSOM, which the
  // page's Content-Security-Policy allows, unlike style attributes).
  size(width, height) {
    const style = this.canvas.style;
    if (style.width !== `${width}px`) style.width = `${width}px`;
    if (style.height !== `${height}px`) style.height = `${height}px`;
  }

  // The gauge pixel (of a gauge `width` by `height`) under the mouse.
  gaugePoint(event, width, height) {
    const box = this.canvas.getBoundingClientRect();
    return {
      x: Math.floor((event.clientX - box.left) * width / box.width),
      y: Math.floor((event.clientY - box.top) * height / box.height),
    };
  }
}
