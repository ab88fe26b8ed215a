// Renders every skill document's own code blocks in headless Chromium, with several brand
// palettes, and checks what an agent that copies them would ship: axe-core's rules, text contrast
// at rest, hovered and keyboard-focused, the focus indicator, long animations and reduced motion,
// horizontal scroll at 360 px, and the role properties used. Prints one line per failure and exits
// 1 when there is any.
//
// node check.mjs [--skills DIR] [--out DIR] [--only a,b] [--jobs N] [--chromium PATH]
// --jobs defaults to $ZARN_BROWSER_JOBS, else the processors available; --chromium to
// $ZARN_CHROMIUM, else Debian's chromium-headless-shell.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {createRequire} from 'node:module';

import puppeteer from 'puppeteer-core';

import {EXCEPTIONS} from './exceptions.mjs';
import {PALETTES, ROLES} from './palettes.mjs';
import {pageChecks} from './page_checks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const pageScript = `(${pageChecks.toString()})();`;

function parseArgs(argv) {
  const args = {
    skills: path.resolve(here, '../../skills/web-design'),
    out: path.resolve(here, '../../../build/skills-browser'),
    only: null,
    jobs: Number(process.env.ZARN_BROWSER_JOBS) || Math.max(2, os.availableParallelism()),
    chromium: process.env.ZARN_CHROMIUM || '/usr/bin/chromium-headless-shell',
  };
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    const value = argv[i + 1];
    if (!(key in args) || value === undefined) throw new Error(`unknown or empty option ${argv[i]}`);
    args[key] = key === 'jobs' ? Number(value) : key === 'only' ? value.split(',') : value;
  }
  return args;
}

// The fenced code blocks of a document, in order: [{lang, code}].
export function codeBlocks(markdown) {
  const blocks = [];
  const fence = /^```([A-Za-z]*)[^\n]*\n([\s\S]*?)^```[ \t]*$/gm;
  for (let m; (m = fence.exec(markdown));) blocks.push({lang: m[1].toLowerCase(), code: m[2]});
  return blocks;
}

function paletteCss(palette) {
  return ':root {\n' + ROLES.map((r) => `  --zarn-${r}: ${palette.colors[r]};\n`).join('') + '}\n';
}

// One page per skill: the document's CSS in order, its HTML blocks, then the test's fixture for
// the classes those blocks leave out, then the document's scripts.
function buildPage(skill, palette) {
  const css = skill.blocks.filter((b) => b.lang === 'css').map((b) => b.code);
  const html = skill.blocks.filter((b) => b.lang === 'html').map((b) => b.code);
  const js = skill.blocks.filter((b) => ['js', 'javascript'].includes(b.lang)).map((b) => b.code);
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${skill.name}</title>
<style id="zarn-palette">${paletteCss(palette)}</style>
<style>:where(html) { background: var(--zarn-background); color: var(--zarn-text);
  font-family: system-ui, sans-serif; } :where(body) { margin: 0; }
  /* A page's margin: room for focus rings drawn outside a block at the viewport's edge. */
  [data-zarn-doc], [data-zarn-fixture] { padding: 8px; }</style>
${css.map((c) => `<style>\n${c}</style>`).join('\n')}
</head><body>
<span id="zarn-start" tabindex="-1"></span>
<div data-zarn-doc>
${html.join('\n')}
</div>
<div data-zarn-fixture>
${skill.fixture}
</div>
${js.map((c) => `<script>\n${c}</script>`).join('\n')}
</body></html>`;
}

function loadSkills(dir, only) {
  const names = fs.readdirSync(dir).filter((n) => fs.existsSync(path.join(dir, n, 'SKILL.md')));
  names.sort();
  return names.filter((n) => !only || only.includes(n)).map((name) => {
    const text = fs.readFileSync(path.join(dir, name, 'SKILL.md'), 'utf8');
    const fixturePath = path.join(here, 'fixtures', `${name}.html`);
    const fixture = fs.existsSync(fixturePath) ? fs.readFileSync(fixturePath, 'utf8') : '';
    return {name, text, blocks: codeBlocks(text), fixture, hasFixture: fs.existsSync(fixturePath)};
  });
}

// Role properties the palette does not define, anywhere in the document's code.
function unknownRoles(skill) {
  const known = new Set(ROLES.map((r) => `--zarn-${r}`));
  const used = new Set();
  for (const b of skill.blocks) {
    for (const m of b.code.matchAll(/--zarn-[A-Za-z0-9-]*[A-Za-z0-9]/g)) used.add(m[0]);
  }
  return [...used].filter((p) => !known.has(p));
}

async function waitFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function load(page, skill, palette, {width, reduce, axe}) {
  await page.emulateMediaFeatures([
    {name: 'prefers-reduced-motion', value: reduce ? 'reduce' : 'no-preference'},
  ]);
  await page.setViewport({width, height: 900});
  await page.setContent(buildPage(skill, palette), {waitUntil: 'load'});
  if (axe) await page.evaluate(axeSource);
  await page.evaluate(pageScript);
  // A viewport as tall as the page: nothing scrolls, so screenshots and the page share
  // coordinates and everything an observer reveals on scroll is revealed.
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  const viewport = {width, height: Math.min(Math.max(height, 900), 5000)};
  await page.setViewport(viewport);
  await waitFrames(page);
  return viewport;
}

async function screenshot(cdp, clip) {
  const options = {format: 'png', optimizeForSpeed: true, captureBeyondViewport: false};
  if (clip) options.clip = {...clip, scale: 1};
  const {data} = await cdp.send('Page.captureScreenshot', options);
  return data;
}

// Screenshots of a region with its text painted and with its text made transparent; the page
// script compares them to find the text's colour and what lies behind it.
async function textPair(page, cdp, clip) {
  const painted = await screenshot(cdp, clip);
  await page.evaluate(() => window.zarn.hideText(true));
  const bare = await screenshot(cdp, clip);
  await page.evaluate(() => window.zarn.hideText(false));
  return {painted, bare};
}

// Loads the skill's page once and checks it with each palette in turn.
async function checkPalettes(browser, skill, out, report) {
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  const exceptions = EXCEPTIONS[skill.name] || {};
  const skip = (check, what) => (exceptions[check] || []).some((e) => what.includes(e.match));
  let palette = PALETTES[0];
  const fail = (check, detail) => {
    if (!skip(check, detail)) report.push({skill: skill.name, palette: palette.name, check, detail});
  };
  try {
    const viewport = await load(page, skill, palette, {width: 1280, reduce: false, axe: true});
    for (palette of PALETTES) {
      await page.setViewport(viewport);
      await page.evaluate((css) => window.zarn.usePalette(css), paletteCss(palette));
      await checkPalette(page, cdp, skill, palette, out, fail);
    }
  } catch (e) {
    fail('harness', String(e && e.stack || e).split('\n').slice(0, 3).join(' | '));
  } finally {
    await page.close();
  }
}

async function checkPalette(page, cdp, skill, palette, out, fail) {
  await page.mouse.move(0, 0);
  await page.evaluate(() => window.zarn.settle());
  await waitFrames(page);

  // axe-core: everything but the rules about the structure of a whole page.
  for (const v of await page.evaluate(() => window.zarn.axe())) {
    for (const node of v.nodes) fail('axe', `${v.id} ${node.target.join(' ')}: ${node.summary}`);
  }

  // Text at rest, over the whole page at once.
  const rest = await textPair(page, cdp, null);
  fs.writeFileSync(path.join(out, `${skill.name}-${palette.name}-1280.png`),
      Buffer.from(rest.painted, 'base64'));
  for (const f of await page.evaluate((p) => window.zarn.textContrast(p, null, 'rest'), rest)) {
    fail('contrast', f);
  }

  // Every element a :hover rule styles, hovered by the pointer.
  for (const t of await page.evaluate(() => window.zarn.hoverTargets())) {
    await page.mouse.move(t.x, t.y);
    await page.evaluate(() => window.zarn.settle());
    await waitFrames(page);
    const pair = await textPair(page, cdp, t.clip);
    const found = await page.evaluate((p, t) => window.zarn.textContrast(p, t, 'hover'), pair, t);
    for (const f of found) fail('contrast', f);
  }
  await page.mouse.move(0, 0);
  await page.evaluate(() => window.zarn.settle());
  await waitFrames(page);

  // Every tab stop, reached with the keyboard from the top of the page: its text, and its
  // indicator against the unfocused page.
  await page.evaluate((png) => window.zarn.keepRest(png), rest.painted);
  const seen = new Set();
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    await page.evaluate(() => window.zarn.settle());
    await waitFrames(page);
    const t = await page.evaluate(() => window.zarn.focusTarget());
    if (!t || seen.has(t.id)) break;
    seen.add(t.id);
    if (!t.clip) continue;
    const pair = await textPair(page, cdp, t.clip);
    for (const f of await page.evaluate((p, t) => window.zarn.focusChecks(p, t), pair, t)) {
      fail(f.startsWith('focus ') && f.includes('indicator') ? 'focus' : 'contrast', f);
    }
  }
  await page.evaluate(() => window.zarn.toStart());

  // 360 px: nothing scrolls sideways, and no text runs out of its own box.
  await page.setViewport({width: 360, height: 900});
  await waitFrames(page);
  const overflow = await page.evaluate(() => window.zarn.overflow());
  if (overflow) fail('overflow', overflow);
  for (const f of await page.evaluate(() => window.zarn.spills())) fail('overflow', f);
  await page.screenshot({path: path.join(out, `${skill.name}-${palette.name}-360.png`),
                         fullPage: true, optimizeForSpeed: true});
}

// Palette-independent checks: the fixture covers the CSS, the role properties, long animations
// and their pause control, and reduced motion.
async function checkMotion(browser, skill, report) {
  const page = await browser.newPage();
  const fail = (check, detail) => report.push({skill: skill.name, palette: '-', check, detail});
  const exceptions = EXCEPTIONS[skill.name] || {};
  const skip = (check, what) => (exceptions[check] || []).some((e) => what.includes(e.match));
  const palette = PALETTES[0];
  try {
    for (const p of unknownRoles(skill)) fail('roles', `${p} is not a role property`);
    const html = skill.blocks.some((b) => b.lang === 'html');
    await load(page, skill, palette, {width: 1280, reduce: false});
    const unused = await page.evaluate(() => window.zarn.unusedClasses());
    if (unused.length) {
      fail('fixture', `classes the CSS defines but no markup uses: ${unused.join(' ')}` +
          ` (add them to fixtures/${skill.name}.html)`);
    }
    if (skill.hasFixture && !(await page.evaluate(() => window.zarn.fixtureNeeded()))) {
      fail('fixture', `fixtures/${skill.name}.html adds no class the document's markup lacks`);
    }
    if (!html && !skill.hasFixture) fail('fixture', `no HTML block and no fixtures/${skill.name}.html`);

    // Long animations, then each pause control of the document's own markup, clicked.
    const long = await page.evaluate(() => window.zarn.longAnimations());
    if (long.length) {
      const controls = await page.evaluate(() => window.zarn.pauseControls());
      for (const c of controls) {
        await page.mouse.click(c.x, c.y);
        await waitFrames(page);
      }
      const still = await page.evaluate(() => window.zarn.longAnimations());
      for (const a of still) {
        const what = `${a.name} on ${a.target} (${a.length})`;
        if (skip('pause', what)) continue;
        fail('pause', controls.length
            ? `${what} keeps running after every pause control of the document is pressed`
            : `${what} runs longer than 5 s and the document's markup has no pause control`);
      }
    }

    // What finite animations end on, compared with reduced motion, where none runs long.
    await load(page, skill, palette, {width: 1280, reduce: false});
    const ends = await page.evaluate(() => window.zarn.animationEnds());
    await load(page, skill, palette, {width: 1280, reduce: true});
    for (const a of await page.evaluate(() => window.zarn.longAnimations())) {
      const what = `${a.name} on ${a.target} (${a.length})`;
      if (!skip('reduce', what)) fail('reduce', `${what} runs under prefers-reduced-motion: reduce`);
    }
    for (const f of await page.evaluate((e) => window.zarn.compareEnds(e), ends)) {
      if (!skip('reduce', f)) fail('reduce', f);
    }
  } catch (e) {
    fail('harness', String(e && e.stack || e).split('\n').slice(0, 3).join(' | '));
  } finally {
    await page.close();
  }
}

async function main() {
  const args = parseArgs(process.argv);
  const started = Date.now();
  const skills = loadSkills(args.skills, args.only);
  if (!skills.length) throw new Error(`no skill documents under ${args.skills}`);
  fs.mkdirSync(args.out, {recursive: true});
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: args.chromium,
    headless: 'shell',
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--font-render-hinting=none', '--host-resolver-rules=MAP * ~NOTFOUND'],
  });
  const report = [];
  const tasks = [];
  for (const skill of skills) {
    tasks.push(() => checkMotion(browser, skill, report));
    tasks.push(() => checkPalettes(browser, skill, args.out, report));
  }
  let next = 0;
  const worker = async () => { while (next < tasks.length) await tasks[next++](); };
  try {
    await Promise.all(Array.from({length: args.jobs}, worker));
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  report.sort((a, b) => a.skill.localeCompare(b.skill) || a.palette.localeCompare(b.palette) ||
      a.check.localeCompare(b.check));
  for (const r of report) console.log(`FAIL ${r.skill} [${r.palette}] ${r.check}: ${r.detail}`);
  const failing = new Set(report.map((r) => r.skill));
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(`${skills.length} skills x ${PALETTES.length} palettes (${PALETTES.map((p) => p.name).join(', ')}): ` +
      `${report.length} failures in ${failing.size} skills; ${seconds} s; screenshots in ${args.out}`);
  process.exitCode = report.length ? 1 : 0;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((e) => { console.error(e); process.exitCode = 2; });
}
