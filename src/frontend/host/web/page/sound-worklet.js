// The page's sound, played in the browser's audio thread: blocks of samples
// the program rendered a little ahead of the clock, posted by sound.js; it
// plays silence when it has nothing. It reports what it played loudest,
// now and then. When the music's loop takes over (sound.js plays it from a
// buffer) it says at which frame of the context what it holds runs out and
// ends there; one made to follow the loop plays nothing before its
// `startAt` frame.
class QorSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.blocks = [];
    this.at = 0;
    this.queued = 0;
    this.peak = 0;
    this.sinceReport = 0;
    this.startAt = (options.processorOptions && options.processorOptions.startAt) || 0;
    this.cutAt = Infinity; // from this frame on nothing more plays (the loop's start)
    this.handOff = ''; // 'asked': to say where it ends; 'told': ends when it runs out
    this.port.onmessage = (e) => {
      if (!(e.data instanceof Float32Array)) {
        if (e.data.handOff) this.handOff = 'asked';
        if (e.data.cutAt !== undefined) this.cutAt = e.data.cutAt;
        return;
      }
      this.blocks.push(e.data);
      this.queued += e.data.length;
      // Far behind (the page was held up): the oldest goes.
      while (this.queued > 24000 && this.blocks.length > 1) {
        this.queued -= this.blocks[0].length - this.at;
        this.blocks.shift();
        this.at = 0;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const end = Math.max(0, Math.min(out.length, this.cutAt - currentFrame));
    let i = Math.max(0, Math.min(end, this.startAt - currentFrame));
    out.fill(0, 0, i);
    while (i < end && this.blocks.length) {
      const b = this.blocks[0];
      const n = Math.min(end - i, b.length - this.at);
      for (let k = 0; k < n; ++k) {
        const v = b[this.at + k];
        out[i + k] = v;
        const a = v < 0 ? -v : v;
        if (a > this.peak) this.peak = a;
      }
      i += n;
      this.at += n;
      this.queued -= n;
      if (this.at >= b.length) {
        this.blocks.shift();
        this.at = 0;
      }
    }
    const played = i;
    out.fill(0, i);
    if (this.handOff === 'asked') {
      this.handOff = 'told';
      const runsOut = this.blocks.length ? currentFrame + out.length + this.queued : currentFrame + played;
      this.port.postMessage({ end: runsOut });
    }
    const done = end < out.length || (this.handOff === 'told' && !this.blocks.length);
    this.sinceReport += out.length;
    if (this.peak > 0 && (this.sinceReport >= 12000 || done)) {
      this.port.postMessage({ peak: this.peak });
      this.peak = 0;
      this.sinceReport = 0;
    }
    return !done;
  }
}
registerProcessor('qor-sound', QorSound);
