// node browser_frames.js GIF OUTPREFIX: the frames of GIF as Chromium composes them
// (WebCodecs ImageDecoder, the browser's own GIF decoder), written as OUTPREFIX-NNN.png;
// prints "frames N repeat R" and one "index duration_us" line per frame.
const fs = require('fs');
const { chromium } = require(process.env.PLAYWRIGHT_CORE || 'playwright-core');
(async () => {
  const [gif, prefix] = process.argv.slice(2);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                          args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const page = await browser.newPage();
    // A secure context, which WebCodecs needs; nothing goes to the network.
    await page.route('https://frames.invalid/', route =>
      route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>frames</title>' }));
    await page.goto('https://frames.invalid/');
    const result = await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
      const dec = new ImageDecoder({ data: bytes, type: 'image/gif' });
      await dec.tracks.ready;
      await dec.completed;
      const track = dec.tracks.selectedTrack;
      const frames = [];
      for (let i = 0; i < track.frameCount; ++i) {
        const { image } = await dec.decode({ frameIndex: i });
        const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
        canvas.getContext('2d').drawImage(image, 0, 0);
        const png = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
        let s = '';
        for (let k = 0; k < png.length; k += 8192) s += String.fromCharCode.apply(null, png.subarray(k, k + 8192));
        frames.push({ duration: image.duration, png: btoa(s) });
        image.close();
      }
      return { repeat: track.repetitionCount, frames };
    }, fs.readFileSync(gif).toString('base64'));
    console.log(`frames ${result.frames.length} repeat ${result.repeat}`);
    result.frames.forEach((f, i) => {
      fs.writeFileSync(`${prefix}-${String(i).padStart(3, '0')}.png`, Buffer.from(f.png, 'base64'));
      console.log(`${i} ${f.duration}`);
    });
  } finally {
    await browser.close();
  }
})().catch(e => { console.error(String(e)); process.exit(1); });
