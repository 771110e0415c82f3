// node browser_timing.js GIF [SECONDS]: how long Chromium shows each frame of GIF on a page.
// The GIF is an <img> of 64 x 64; the page's screencast sends a picture each time the screen
// changes, with its time. Prints one "picture duration_ms" line per stretch of one picture
// (pictures numbered by first appearance, so a file whose frames all look different prints
// its frame numbers), at the display's pace of about 16.7 ms. The first stretch starts with
// the recording and is not a frame's whole time. browser_frames.js gives the decoder's own
// durations and repetition count; this shows what the page then does with them (a frame of
// 10 ms or less stays 100 ms). Needs Debian's chromium and playwright-core, as
// browser_frames.js does.
const fs = require('fs');
const { chromium } = require(process.env.PLAYWRIGHT_CORE || 'playwright-core');
(async () => {
  const [gif, seconds] = process.argv.slice(2);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                          args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const page = await browser.newPage({ viewport: { width: 64, height: 64 } });
    const b64 = fs.readFileSync(gif).toString('base64');
    // Nothing goes to the network: the page is answered here.
    await page.route('https://frames.invalid/', route => route.fulfill({
      contentType: 'text/html',
      body: '<!doctype html><style>body{margin:0}</style>' +
            `<img style="width:64px;height:64px" src="data:image/gif;base64,${b64}">` }));
    const cdp = await page.context().newCDPSession(page);
    const seen = [];
    cdp.on('Page.screencastFrame', async (f) => {
      seen.push([f.metadata.timestamp, f.data]);
      await cdp.send('Page.screencastFrameAck', { sessionId: f.sessionId }).catch(() => {});
    });
    await page.goto('https://frames.invalid/');
    await cdp.send('Page.startScreencast', { format: 'png', everyNthFrame: 1 });
    await new Promise(r => setTimeout(r, Number(seconds || 8) * 1000));
    await cdp.send('Page.stopScreencast');
    const ids = new Map();
    const runs = [];
    for (const [t, data] of seen) {
      if (!ids.has(data)) ids.set(data, ids.size);
      const id = ids.get(data);
      if (runs.length === 0 || runs[runs.length - 1][1] !== id) runs.push([t, id]);
    }
    for (let i = 0; i + 1 < runs.length; ++i) {
      console.log(`${runs[i][1]} ${((runs[i + 1][0] - runs[i][0]) * 1000).toFixed(0)}`);
    }
  } finally {
    await browser.close();
  }
})().catch(e => { console.error(String(e)); process.exit(1); });
