// The page's sound, played in the browser's audio thread: blocks of samples
// the program rendered a little ahead of the clock, posted by sound.js; it
// plays silence when it has nothing. It reports what it played loudest,
// now and then.
class QorSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.at = 0;
    this.queued = 0;
    this.peak = 0;
    this.sinceReport = 0;
    this.port.onmessage = (e) => {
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
    let i = 0;
    while (i < out.length && this.blocks.length) {
      const b = this.blocks[0];
      const n = Math.min(out.length - i, b.length - this.at);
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
    for (; i < out.length; ++i) out[i] = 0;
    this.sinceReport += out.length;
    if (this.peak > 0 && this.sinceReport >= 12000) {
      this.port.postMessage({ peak: this.peak });
      this.peak = 0;
      this.sinceReport = 0;
    }
    return true;
  }
}
registerProcessor('qor-sound', QorSound);
