// WebKitGTK, Safari's engine, for the page's tests: webkit_driver.py under
// xvfb-run, with a page of the few calls the tests make of one
// (evaluate, goto, a file chosen in the page's file input, downloads).
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

const kPython = '/usr/bin/python3';

// Why WebKit cannot be driven here, or null where it can: Debian's
// python3-gi with gir1.2-webkit2-4.1, and xvfb-run.
function webKitMissing() {
  const gi = spawnSync(kPython, ['-c', "import gi; gi.require_version('WebKit2', '4.1'); from gi.repository import WebKit2"],
    { encoding: 'utf8' });
  if (gi.status !== 0) return 'no WebKitGTK here (python3-gi and gir1.2-webkit2-4.1)';
  if (spawnSync('sh', ['-c', 'command -v xvfb-run']).status !== 0) return 'no xvfb-run here (xvfb)';
  return null;
}

// The driver started on a profile folder that lasts, downloads going into
// downloads: resolves to its page once it is ready.
async function launchWebKit(profile, downloads) {
  const child = spawn('xvfb-run', ['-a', kPython, path.join(__dirname, 'webkit_driver.py'), profile, downloads],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  const downloaded = [];
  let nextId = 1;
  let ready;
  const started = new Promise((resolve, reject) => {
    ready = resolve;
    child.on('exit', (code) => reject(new Error(`the WebKit driver ended (${code}) before it was ready`)));
  });
  child.on('exit', (code) => {
    for (const { reject } of waiting.values()) reject(new Error(`the WebKit driver ended (${code})`));
    waiting.clear();
  });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.event === 'ready') ready();
    else if (message.event === 'download') downloaded.push(message.path);
    else if (waiting.has(message.id)) {
      const { resolve, reject } = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.ok) resolve(message.value);
      else reject(new Error(`in WebKit: ${message.error}`));
    }
  });
  function request(fields) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      child.stdin.write(`${JSON.stringify({ id, ...fields })}\n`);
    });
  }
  await started;
  const page = {
    goto: (url) => request({ op: 'goto', url }),
    // As puppeteer's: fn run in the page on args, its result as JSON.
    evaluate: (fn, ...args) => request({ op: 'eval',
      body: `return JSON.stringify(await (${fn})(...${JSON.stringify(args)}) ?? null);` }),
    // Waits until fn gives a truthy value in the page, or a minute passed:
    // then fails, with what fn gave last.
    async waitFor(fn, what) {
      const seen = await page.evaluate(async (source) => {
        const test = (0, eval)(`(${source})`);
        let last;
        for (const until = Date.now() + 60000; Date.now() < until;) {
          last = await test();
          if (last) return { ok: true, last };
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return { ok: false, last };
      }, String(fn));
      if (!seen.ok) throw new Error(`waited for ${what}, and saw ${JSON.stringify(seen.last)}`);
      return seen.last;
    },
    // The file chosen in the page's file input, as a user chooses it.
    async uploadFile(file) {
      await request({ op: 'choose', paths: [file] });
      await page.evaluate(() => new Promise((resolve) => {
        const input = document.querySelector('input[type=file]');
        input.addEventListener('change', () => resolve(input.files.length), { once: true });
        input.click();
      }));
    },
    downloaded,
    async close() {
      await request({ op: 'quit' }).catch(() => {});
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on('exit', resolve)));
    },
  };
  return page;
}

module.exports = { webKitMissing, launchWebKit };
