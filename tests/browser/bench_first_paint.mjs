// By hand: the main window's first contentful paint and the bytes on the wire, five loads each,
// beside the same server's 404 page in the same run.
//
//   KVISLA_BINARY=.../kvisla node bench_first_paint.mjs [loads]
import { startKvisla } from './lib/kvisla.mjs';

const args = process.argv.slice(2);
const loads = Number(args.find((a) => /^\d+$/.test(a)) ?? 5);
// --plain: the browser offers no compression, as the page server's answers were before it had any.
const plain = args.includes('--plain');
// --list: the files of the main window's last load.
const list = args.includes('--list');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(page, cdp, url, ready) {
  let bytes = 0;
  let requests = 0;
  const urls = new Map();
  const sent = (e) => urls.set(e.requestId, e.request.url);
  const finished = (e) => {
    bytes += e.encodedDataLength;
    requests += 1;
    files.push([urls.get(e.requestId), e.encodedDataLength]);
  };
  const files = [];
  cdp.on('Network.requestWillBeSent', sent);
  cdp.on('Network.loadingFinished', finished);
  await page.goto(url);
  if (ready) await page.waitForSelector(ready);
  const fcp = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = performance.getEntriesByName('first-contentful-paint')[0];
        if (seen) return resolve(seen.startTime);
        new PerformanceObserver((list) => resolve(list.getEntriesByName('first-contentful-paint')[0].startTime)).observe({ type: 'paint', buffered: true });
      }),
  );
  // The loads the page makes once it has painted (the lazy pages after 800 ms) are not counted.
  cdp.off('Network.loadingFinished', finished);
  cdp.off('Network.requestWillBeSent', sent);
  return { fcp, bytes, requests, files };
}

const k = await startKvisla();
try {
  const cdp = await k.context.newCDPSession(k.page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  if (plain) await cdp.send('Network.setExtraHTTPHeaders', { headers: { 'Accept-Encoding': 'identity' } });
  const rows = { main: [], missing: [] };
  for (let i = 0; i < loads; i++) {
    rows.main.push(await measure(k.page, cdp, `${k.origin}/?window=main`, '.m-shell'));
    rows.missing.push(await measure(k.page, cdp, `${k.origin}/finnes-ikke`, null));
  }
  for (const [name, list] of Object.entries(rows)) {
    const fcps = list.map((r) => r.fcp.toFixed(0)).join(' ');
    console.log(`${name.padEnd(8)} FCP median ${median(list.map((r) => r.fcp)).toFixed(0)} ms (${fcps}); ` +
      `${(median(list.map((r) => r.bytes)) / 1024).toFixed(0)} KB on the wire in ${median(list.map((r) => r.requests))} requests`);
  }
  if (list) for (const [url, n] of rows.main.at(-1).files) console.log(`${String(n).padStart(8)} ${new URL(url).pathname}`);
} finally {
  await k.stop();
}
