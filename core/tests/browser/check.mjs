// Renders every skill document's own code blocks in headless Chromium, with several brand
// palettes, and checks what an agent that copies them would ship. Prints one line per failure
// and exits 1 when there is any. The checks, by the name each failure line carries:
//
//   roles, colours   role properties the palettes define; no literal colour where a role belongs
//   markup, fixture  every class the markup uses is styled and every styled class used; a
//                    fixture adds content only (no role, aria-* or tabindex the document does not
//                    teach, no styles, no tag that brings in rules of its own)
//   errors           no page error and no console error, at load or while every control is used
//   axe              axe-core's rules, in each palette
//   contrast, focus  text contrast at rest, hovered and keyboard-focused; the focus indicator
//   non-text         boundaries and state indicators of controls at 3:1, in each state
//   disabled         a disabled control looks the same hovered and pressed
//   overflow, overlap, clipped, spill
//                    at 1280, 768 and 360 px: no sideways scroll, no content painted over text or
//                    controls, none cut off by a box that does not scroll, none running out of the
//                    bottom of its box
//   hidden-focus     nothing takes focus that cannot be seen
//   scroll           at the top, the middle and the real end of the page (1280 x 900), what is in
//                    view is in its revealed state, and every scroll-driven state has been reached
//   pause, reduce    long animations have a pause control; under reduced motion nothing moves,
//                    scales or blurs, nothing runs long, and everything ends where motion ends it
//
// A palette changes colours only: what depends on colour (axe-core's colour rules, contrast,
// focus indicators, non-text contrast) is measured in each palette; layout, focus, scrolling,
// motion, markup and errors depend on geometry, styles and scripts no palette changes, and are
// measured once. planted.mjs proves that each class is caught.
//
// node check.mjs [--skills DIR] [--fixtures DIR] [--out DIR] [--only a,b] [--tasks a,b] [--jobs N]
//                [--chromium PATH]
// --tasks picks among source, motion, scroll, layout and palettes (all by default).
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
import {boundary, decodePng, focusRing, stateIndicator, textContrast} from './pixels.mjs';
import {codeBlocks, fixtureAttributes, literalColours, taughtTags, unknownRoles} from './source_checks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const pageScript = `(${pageChecks.toString()})();`;

export const TASKS = ['source', 'motion', 'scroll', 'layout', 'palettes'];
// The page and axe-core are served to the browser at these addresses; nothing else loads.
const PAGE_URL = 'http://zarn.test/page.html';
const AXE_URL = 'http://zarn.test/axe.js';
const WIDTHS = [1280, 768, 360];

// The command line: --name value pairs over these defaults (`own` adds or replaces some).
export function parseArgs(argv, own = {}) {
  const args = {
    skills: path.resolve(here, '../../skills/web-design'),
    fixtures: path.join(here, 'fixtures'),
    out: path.resolve(here, '../../../build/skills-browser'),
    only: null,
    tasks: TASKS,
    jobs: Number(process.env.ZARN_BROWSER_JOBS) || Math.max(2, os.availableParallelism()),
    chromium: process.env.ZARN_CHROMIUM || '/usr/bin/chromium-headless-shell',
    ...own,
  };
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    const value = argv[i + 1];
    if (!(key in args) || value === undefined) throw new Error(`unknown or empty option ${argv[i]}`);
    args[key] = key === 'jobs' ? Number(value) : ['only', 'tasks'].includes(key) ? value.split(',') : value;
  }
  return args;
}

function paletteCss(palette) {
  return ':root {\n' + ROLES.map((r) => `  --zarn-${r}: ${palette.colors[r]};\n`).join('') + '}\n';
}

// Records every animation and transition the page starts, from its first moment, for the
// reduced-motion check (short ones end before anything else could see them).
// Images are drawn as transparent placeholders of a photograph's size: the documents' image
// paths are placeholders too, and a broken image would lay the page out around an icon.
const recorder = `window.zarnMotion = [];
document.addEventListener('DOMContentLoaded', () => {
  for (const img of document.querySelectorAll('img')) {
    img.removeAttribute('srcset');
    img.src = 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="800"/>');
  }
  for (const source of document.querySelectorAll('picture source')) source.remove();
});
for (const type of ['animationstart', 'transitionrun']) {
  addEventListener(type, (e) => {
    for (const a of e.target.getAnimations ? e.target.getAnimations({subtree: true}) : []) {
      if (!window.zarnMotion.includes(a)) window.zarnMotion.push(a);
    }
  }, true);
}`;

// One page per skill: the document's CSS in order, its HTML blocks, then the test's fixture for
// the classes those blocks leave out (before them with `docLast`, so that the document's markup
// ends the page), then the document's scripts.
function buildPage(skill, palette, docLast, axe) {
  const css = skill.blocks.filter((b) => b.lang === 'css').map((b) => b.code);
  const html = skill.blocks.filter((b) => b.lang === 'html').map((b) => b.code);
  const js = skill.blocks.filter((b) => ['js', 'javascript'].includes(b.lang)).map((b) => b.code);
  const doc = `<div data-zarn-doc>\n${html.join('\n')}\n</div>`;
  const fixture = `<div data-zarn-fixture>\n${skill.fixture}\n</div>`;
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${skill.name}</title>
<script data-zarn-harness>${recorder}</script>
${axe ? `<script data-zarn-harness src="${AXE_URL}"></script>` : ''}
<style id="zarn-palette" data-zarn-harness>${paletteCss(palette)}</style>
<style data-zarn-harness>:where(html) { background: var(--zarn-background); color: var(--zarn-text);
  font-family: system-ui, sans-serif; } :where(body) { margin: 0; }
  /* A page's margin: room for focus rings drawn outside a block at the viewport's edge. */
  [data-zarn-doc], [data-zarn-fixture] { padding: 8px; }</style>
${css.map((c) => `<style>\n${c}</style>`).join('\n')}
</head><body>
<span id="zarn-start" tabindex="-1"></span>
${docLast ? `${fixture}\n${doc}` : `${doc}\n${fixture}`}
${js.map((c) => `<script>\n${c}</script>`).join('\n')}
</body></html>`;
}

export function loadSkills(dir, fixtures, only) {
  const names = fs.readdirSync(dir).filter((n) => fs.existsSync(path.join(dir, n, 'SKILL.md')));
  names.sort();
  return names.filter((n) => !only || only.includes(n)).map((name) => {
    const text = fs.readFileSync(path.join(dir, name, 'SKILL.md'), 'utf8');
    const fixturePath = path.join(fixtures, `${name}.html`);
    const hasFixture = fs.existsSync(fixturePath);
    const fixture = hasFixture ? fs.readFileSync(fixturePath, 'utf8') : '';
    return {name, text, blocks: codeBlocks(text), fixture, hasFixture};
  });
}

async function waitFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

const tallViewport = async (page, width) => {
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  const viewport = {width, height: Math.min(Math.max(height, 900), 5000)};
  await page.setViewport(viewport);
  await waitFrames(page);
  return viewport;
};

// Loads the skill's page. `tall` makes the viewport as tall as the page: nothing scrolls, so
// screenshots and the page share coordinates and everything an observer reveals on scroll is
// revealed. Without it the viewport is a real one, 900 px tall.
async function load(page, skill, palette, {width, reduce = false, axe = false, tall = true, docLast = false}) {
  await page.emulateMediaFeatures([
    {name: 'prefers-reduced-motion', value: reduce ? 'reduce' : 'no-preference'},
  ]);
  await page.setViewport({width, height: 900});
  page.zarn.html = buildPage(skill, palette, docLast, axe);
  await page.goto(PAGE_URL, {waitUntil: 'load'});
  await page.evaluate(pageScript);
  await page.mouse.move(0, 0);
  if (!tall) {
    await waitFrames(page);
    return {width, height: 900};
  }
  return tallViewport(page, width);
}

async function screenshot(cdp, clip) {
  const options = {format: 'png', optimizeForSpeed: true, captureBeyondViewport: false};
  if (clip) options.clip = {...clip, scale: 1};
  const {data} = await cdp.send('Page.captureScreenshot', options);
  return data;
}

// Screenshots of a region with its text painted and with its text made transparent, decoded.
async function textPair(page, cdp, clip) {
  const painted = await screenshot(cdp, clip);
  await page.evaluate(() => window.zarn.hideText(true));
  const bare = await screenshot(cdp, clip);
  await page.evaluate(() => window.zarn.hideText(false));
  return {png: painted, painted: decodePng(painted), bare: decodePng(bare)};
}

// A new palette starts the transitions of every colour that changes: they are ended at once.
const usePalette = (page, palette) => page.evaluate((css) => {
  window.zarn.usePalette(css);
  window.zarn.settle();
}, paletteCss(palette));
const settle = (page, real) => page.evaluate((r) => window.zarn.settle(r), !!real);

// A skill's failures and the page errors seen on any of its pages (reported once each).
function context(skill, report) {
  const exceptions = EXCEPTIONS[skill.name] || {};
  const skip = (check, what) => (exceptions[check] || []).some((e) => what.includes(e.match));
  const errors = new Set();
  const lines = new Set();
  const ctx = {
    fail(palette, check, detail) {
      const line = `${palette} ${check} ${detail}`;
      if (skip(check, detail) || lines.has(line)) return;
      lines.add(line);
      report.push({skill: skill.name, palette, check, detail});
    },
    error(text) {
      if (errors.has(text)) return;
      errors.add(text);
      ctx.fail('-', 'errors', text);
    },
  };
  return ctx;
}

// A page for one worker, used for every task it runs: each load is a navigation, so nothing of
// one document's window outlives it. Requests for anything but the page and axe-core fail.
async function openPage(browser) {
  const page = await browser.newPage();
  page.zarn = {html: '', ctx: null, cdp: await page.createCDPSession()};
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    if (r.url() === PAGE_URL) {
      r.respond({status: 200, contentType: 'text/html; charset=utf-8', body: page.zarn.html});
    } else if (r.url() === AXE_URL) {
      r.respond({status: 200, contentType: 'text/javascript', body: axeSource});
    } else {
      r.abort();
    }
  });
  page.on('pageerror', (e) => page.zarn.ctx?.error(`page error: ${String(e && e.message || e).split('\n')[0]}`));
  page.on('console', (m) => {
    // A missing image or font is the network's, not the page's script: the documents' asset
    // paths are placeholders an agent replaces.
    if (m.type() === 'error' && !/^Failed to load resource/.test(m.text())) {
      page.zarn.ctx?.error(`console error: ${m.text().split('\n')[0]}`);
    }
  });
  return page;
}

async function withPage(page, ctx, fn) {
  page.zarn.ctx = ctx;
  try {
    await fn(page);
  } catch (e) {
    ctx.fail('-', 'harness', String(e && e.stack || e).split('\n').slice(0, 3).join(' | '));
  } finally {
    page.zarn.ctx = null;
    // A task cut short may leave the pointer pressed (checkDisabled); the next one starts clean.
    await page.mouse.up().catch(() => {});
  }
}

// The document's source and its fixture, read as text.
function checkSource(skill, ctx) {
  const fail = (check, detail) => ctx.fail('-', check, detail);
  for (const p of unknownRoles(skill.blocks)) fail('roles', `${p} is not a role property`);
  for (const c of literalColours(skill.blocks)) {
    fail('colours', `literal colour ${c.literal} where a role belongs: ${c.where}`);
  }
  for (const f of fixtureAttributes(skill.text, skill.fixture)) fail('fixture', `fixtures/${skill.name}.html: ${f}`);
  if (!skill.blocks.some((b) => b.lang === 'html') && !skill.hasFixture) {
    fail('fixture', `no HTML block and no fixtures/${skill.name}.html`);
  }
}

// Palette-independent checks of the page in use: classes, script errors while every control is
// used, long animations and their pause control, and reduced motion.
async function checkMotion(page0, skill, ctx) {
  const fail = (check, detail) => ctx.fail('-', check, detail);
  const palette = PALETTES[0];
  await withPage(page0, ctx, async (page) => {
    await load(page, skill, palette, {width: 1280});
    const unused = await page.evaluate(() => window.zarn.unusedClasses());
    if (unused.length) {
      fail('fixture', `classes the CSS defines but no markup uses: ${unused.join(' ')}` +
          ` (add them to fixtures/${skill.name}.html)`);
    }
    const unstyled = await page.evaluate(() => window.zarn.unstyledClasses());
    if (unstyled.doc.length) fail('markup', `classes the markup uses but no CSS styles: ${unstyled.doc.join(' ')}`);
    if (unstyled.fixture.length) {
      fail('fixture', `classes fixtures/${skill.name}.html uses but no CSS styles: ${unstyled.fixture.join(' ')}`);
    }
    if (skill.hasFixture && !(await page.evaluate(() => window.zarn.fixtureNeeded()))) {
      fail('fixture', `fixtures/${skill.name}.html adds no class the document's markup lacks`);
    }
    for (const f of await page.evaluate((t) => window.zarn.fixtureTags(t), taughtTags(skill.text))) {
      fail('fixture', `fixtures/${skill.name}.html: ${f}`);
    }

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
        fail('pause', controls.length
            ? `${what} keeps running after every pause control of the document is pressed`
            : `${what} runs longer than 5 s and the document's markup has no pause control`);
      }
    }
    // What finite animations end on, for comparing with reduced motion below; then every
    // control used, for the errors its handlers throw.
    const ends = await page.evaluate(() => window.zarn.animationEnds());
    await page.evaluate(() => window.zarn.interact());
    await waitFrames(page);

    // Under reduced motion none runs long and nothing moves: at load, on hover, on focus, in
    // each state the CSS defines and while the controls are used.
    await load(page, skill, palette, {width: 1280, reduce: true});
    for (const a of await page.evaluate(() => window.zarn.longAnimations())) {
      fail('reduce', `${a.name} on ${a.target} (${a.length}) runs under prefers-reduced-motion: reduce`);
    }
    for (const f of await page.evaluate((e) => window.zarn.compareEnds(e), ends)) fail('reduce', f);
    for (const t of await page.evaluate(() => window.zarn.hoverTargets())) {
      await page.mouse.move(t.x, t.y);
      await page.evaluate(() => window.zarnMotion.push(...document.getAnimations()));
    }
    await page.mouse.move(0, 0);
    await page.keyboard.press('Tab');
    await page.evaluate(() => window.zarn.focusEach());
    await page.evaluate(() => window.zarn.stateMotion());
    await page.evaluate(() => window.zarn.interact());
    await waitFrames(page);
    for (const m of await page.evaluate(() => window.zarn.motionSeen())) {
      fail('reduce', `${m.what}: ${m.how} moves under prefers-reduced-motion: reduce`);
    }
  });
}

// How much less visible an element is than where its animations end: null when not at all.
function lessVisible(now, end) {
  if (now.visibility !== 'visible' && end.visibility === 'visible') return 'is hidden';
  if (now.opacity < end.opacity - 0.05) return `has opacity ${now.opacity} where it ends on ${end.opacity}`;
  if (now.clip !== end.clip) return `is clipped by ${now.clip} where it ends on ${end.clip}`;
  if (now.transform !== end.transform || now.translate !== end.translate) {
    return `is displaced (${now.transform} ${now.translate}) where it ends on ${end.transform} ${end.translate}`;
  }
  if (now.filter !== end.filter && /blur/.test(now.filter)) return `is blurred (${now.filter})`;
  return null;
}

// The page at real scroll positions in a viewport 900 px tall: at 1280 px with the document's
// markup first, at the top and the middle of the page, then with it last, at the middle and the
// real end, and at 360 px so too (a narrow page is the long one). Whatever is
// wholly in view (or covers the view) must look as it does with every animation ended, unless a
// scroll-driven animation puts it between its ends there; at the real end, no scroll-driven
// animation of something in view may be stuck before or between its ends.
async function checkScroll(page0, skill, ctx) {
  const fail = (check, detail) => ctx.fail('-', check, detail);
  // Without a script or a scroll-driven animation nothing on the page depends on where it is
  // scrolled to.
  const code = skill.blocks.map((b) => b.code).join('\n') + skill.fixture;
  if (!skill.blocks.some((b) => ['js', 'javascript'].includes(b.lang)) && !/<script/i.test(skill.fixture) &&
      !/animation-timeline|scroll-timeline|view-timeline|scroll-state/.test(code)) return;
  await withPage(page0, ctx, async (page) => {
    for (const [width, docLast] of [[1280, false], [1280, true], [360, true]]) {
      await load(page, skill, PALETTES[0], {width, tall: false, docLast});
      const max = await page.evaluate(() => document.documentElement.scrollHeight - innerHeight);
      // A page that does not scroll has one position, its top and its end at once.
      if (max <= 0 && docLast && width === 1280) continue;
      const probes = [];
      const places = max <= 0 ? ['end'] : docLast ? ['middle', 'end'] : ['top', 'middle'];
      for (const where of places) {
        const y = where === 'top' ? 0 : where === 'middle' ? Math.round(max / 2) : max;
        await page.evaluate((y) => scrollTo(0, y), y);
        await waitFrames(page);
        await waitFrames(page);
        await settle(page, true);
        probes.push({where, seen: await page.evaluate(() => window.zarn.inView())});
        if (where === 'end') {
          for (const f of await page.evaluate(() => window.zarn.scrollStates())) fail('scroll', `${f} (${width} px)`);
        }
      }
      await page.evaluate(() => scrollTo(0, 0));
      await tallViewport(page, width);
      await settle(page);
      const indices = [...new Set(probes.flatMap((p) => p.seen.map((s) => s.index)))];
      const ends = new Map((await page.evaluate((i) => window.zarn.stateOf(i), indices)).map((s) => [s.index, s]));
      const reported = new Set();
      for (const {where, seen} of probes) {
        for (const now of seen) {
          if (now.scrolled || reported.has(now.index)) continue;
          const end = ends.get(now.index);
          const how = lessVisible(now, end);
          if (!how) continue;
          reported.add(now.index);
          fail('scroll', `${now.what} is in view at the ${where} of the page (${width} px, document ` +
              `${docLast ? 'last' : 'first'}) but ${how}`);
        }
      }
    }
  });
}

// Layout at each width: sideways scroll, text past its box's right edge, overlapping, clipped
// and spilling content, and focusable elements that cannot be seen.
async function checkLayout(page0, skill, ctx, out) {
  const fail = (check, detail) => ctx.fail('-', check, detail);
  await withPage(page0, ctx, async (page) => {
    await load(page, skill, PALETTES[0], {width: 1280});
    // One key press from the keyboard: focus given by script then shows as keyboard focus.
    await page.keyboard.press('Tab');
    // The same finding at several widths is reported once, with its widths.
    const found = new Map();
    const note = (check, detail, width) => {
      const key = `${check} ${detail.replace(` at ${width} px`, ' at @ px')}`;
      if (!found.has(key)) found.set(key, {check, detail: key.slice(check.length + 1), widths: []});
      found.get(key).widths.push(width);
    };
    for (const width of WIDTHS) {
      await page.setViewport({width, height: 900});
      await waitFrames(page);
      await tallViewport(page, width);
      await settle(page);
      const overflow = await page.evaluate(() => window.zarn.overflow());
      if (overflow) fail('overflow', overflow);
      for (const f of await page.evaluate(() => window.zarn.spills())) note('overflow', f, width);
      for (const f of await page.evaluate(() => window.zarn.layout())) note(f.check, f.detail, width);
      for (const f of await page.evaluate(() => window.zarn.focusVisibility())) note('hidden-focus', f, width);
      for (const f of await page.evaluate(() => window.zarn.stateFocus())) note('hidden-focus', f, width);
      if (width === 360) {
        await page.screenshot({path: path.join(out, `${skill.name}-${PALETTES[0].name}-${width}.png`),
          fullPage: true, optimizeForSpeed: true});
      }
    }
    for (const {check, detail, widths} of found.values()) {
      const list = widths.length > 1 ? `${widths.slice(0, -1).join(', ')} and ${widths.at(-1)}` : widths[0];
      fail(check, detail.replace(' at @ px', ` at ${list} px`));
    }
  });
}

// Checks that need pixels, in each palette: axe-core, text contrast at rest, hovered and
// focused, focus indicators, the boundaries and states of controls; and disabled controls. The
// palette is the outer loop: a new palette repaints the whole page, a hover or a focus a part.
async function checkPalettes(page0, skill, ctx, out) {
  await withPage(page0, ctx, async (page) => {
    const cdp = page.zarn.cdp;
    await load(page, skill, PALETTES[0], {width: 1280, axe: true});
    await settle(page);
    // The region that holds the page's content: the rest of the viewport is the bare page.
    const full = await page.evaluate(() => window.zarn.contentClip());
    const hovers = await page.evaluate(() => window.zarn.hoverTargets());
    const controls = await page.evaluate(() => window.zarn.controls());
    await page.evaluate((ids) => window.zarn.keepLooks(ids), hovers.map((t) => t.id));
    await page.evaluate(() => window.zarn.keepFocusLooks());
    for (const palette of PALETTES) {
      const fail = (check, detail) => ctx.fail(palette.name, check, detail);
      await usePalette(page, palette);
      // Only the colour rules of axe-core depend on the palette.
      const colours = palette !== PALETTES[0];
      for (const v of await page.evaluate((c) => window.zarn.axe(c), colours)) {
        for (const node of v.nodes) fail('axe', `${v.id} ${node.target.join(' ')}: ${node.summary}`);
      }
      const pair = await textPair(page, cdp, full);
      fs.writeFileSync(path.join(out, `${skill.name}-${palette.name}-1280.png`), Buffer.from(pair.png, 'base64'));
      const items = await page.evaluate(() => window.zarn.textItems(null));
      for (const f of textContrast(pair.painted, pair.bare, items, full, 'rest')) fail('contrast', f);
      const rest = {...pair.painted, x: full.x, y: full.y};

      // Every element a :hover rule styles, hovered by the pointer; measured where the hover
      // changes the colours its text is read in (found in the first palette).
      for (const t of hovers) {
        if (t.inert) continue;
        await page.mouse.move(t.x, t.y);
        await settle(page);
        if (palette === PALETTES[0]) t.inert = !(await page.evaluate((id) => window.zarn.inkChanged(id), t.id));
        if (t.inert) continue;
        const hovered = await textPair(page, cdp, t.clip);
        const texts = await page.evaluate((id) => window.zarn.textItems(id), t.id);
        for (const f of textContrast(hovered.painted, hovered.bare, texts, t.clip, 'hover')) fail('contrast', f);
      }
      await page.mouse.move(0, 0);
      await settle(page);

      // Every tab stop, reached with the keyboard from the top of the page: its indicator
      // against the unfocused page, and its text where focus changes the colours it is read in.
      await page.evaluate(() => window.zarn.toStart());
      const seen = new Set();
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press('Tab');
        await settle(page);
        const t = await page.evaluate(() => window.zarn.focusTarget());
        if (!t || seen.has(t.id)) break;
        seen.add(t.id);
        if (!t.clip) continue;
        const painted = decodePng(await screenshot(cdp, t.clip));
        const ring = focusRing(painted, rest, t.clip, t.rect);
        if (ring.strong < ring.need) {
          fail('focus', `focus ${t.what}: indicator has ${ring.strong} px at 3:1 against the unfocused ` +
              `page (needs ${ring.need}); its strongest pixel is ${ring.best.toFixed(2)}:1`);
        }
        if (!t.inkChanged) continue;
        await page.evaluate(() => window.zarn.hideText(true));
        const bare = decodePng(await screenshot(cdp, t.clip));
        await page.evaluate(() => window.zarn.hideText(false));
        const texts = await page.evaluate((id) => window.zarn.textItems(id), t.shown);
        for (const f of textContrast(painted, bare, texts, t.clip, 'focus')) fail('contrast', f);
      }
      await page.evaluate(() => { window.zarn.toStart(); document.activeElement.blur(); });

      await checkControls(page, cdp, controls, fail);
    }
    await usePalette(page, PALETTES[0]);
    await checkDisabled(page, skill, ctx);
  });
}

// Non-text contrast (3:1) of each control in each of its states: its boundary (not for buttons,
// which their text identifies) and, unless a word shows the state, the pixels that change
// between the states. Text is hidden meanwhile; a control's own generated content (a check mark
// drawn as a glyph) is not text but its indicator, and stays.
async function checkControls(page, cdp, controls, fail) {
  if (!controls.length) return;
  await page.evaluate(() => window.zarn.hideText(true, true));
  for (const c of controls) {
    const box = {x0: Math.round(c.rect.left - c.clip.x), y0: Math.round(c.rect.top - c.clip.y),
      x1: Math.round(c.rect.right - c.clip.x) - 1, y1: Math.round(c.rect.bottom - c.clip.y) - 1};
    const a = decodePng(await screenshot(cdp, c.clip));
    let b = null;
    if (c.kind !== 'field') {
      const flipped = await page.evaluate((id) => window.zarn.flip(id), c.id);
      if (flipped) {
        c.worded = flipped.worded;
        b = decodePng(await screenshot(cdp, c.clip));
        await page.evaluate(() => window.zarn.unflip());
      }
    }
    if (c.kind !== 'toggle') {
      for (const [state, img] of [['at rest', a], ['in its other state', b]]) {
        if (!img) continue;
        const r = boundary(img, box);
        if (!r.ok) {
          fail('non-text', `${c.what}: boundary ${state} has ${r.strong} px at 3:1 against its surroundings ` +
              `(needs ${r.need}); strongest ${r.best.toFixed(2)}:1`);
        }
      }
    }
    // A pause control's state shows in the motion it stops.
    if (b && !c.worded && !c.pause) {
      const s = stateIndicator(a, b);
      if (!s.ok) {
        fail('non-text', `${c.what}: ` + (s.changed ? `state indicator draws ${s.a.edges} px at rest and ` +
            `${s.b.edges} px in its other state at 3:1 against what is next to it (needs ${s.need}); ` +
            `strongest ${s.a.best.toFixed(2)}:1 and ${s.b.best.toFixed(2)}:1, and no word shows the state`
          : 'its two states look the same and no word shows the state'));
      }
    }
  }
  await page.evaluate(() => window.zarn.hideText(false));
}

// A disabled control, hovered and then pressed, keeps its look. Where the document speaks of a
// disabled state, each kind of button it draws is also tried disabled.
async function checkDisabled(page, skill, ctx) {
  if (/disabled/i.test(skill.text)) await page.evaluate(() => window.zarn.disabledTwins());
  for (const d of await page.evaluate(() => window.zarn.disabledControls())) {
    const before = await page.evaluate((id) => window.zarn.lookNow(id), d.id);
    await page.mouse.move(d.x, d.y);
    await settle(page);
    const hover = await page.evaluate((id, b) => window.zarn.lookDiff(id, b), d.id, before);
    if (hover.length) ctx.fail('-', 'disabled', `${d.what} changes when hovered: ${hover.slice(0, 3).join('; ')}`);
    await page.mouse.down();
    await settle(page);
    const press = await page.evaluate((id, b) => window.zarn.lookDiff(id, b), d.id, before);
    await page.mouse.move(0, 0);
    await page.mouse.up();
    await settle(page);
    if (press.length && press.join() !== hover.join()) {
      ctx.fail('-', 'disabled', `${d.what} changes when pressed: ${press.slice(0, 3).join('; ')}`);
    }
  }
}

const RUNNERS = {
  source: async (page, skill, ctx) => checkSource(skill, ctx),
  motion: checkMotion,
  scroll: checkScroll,
  layout: checkLayout,
  palettes: checkPalettes,
};

// Checks the skills with the tasks named (all by default; a skill's own `tasks` narrows them);
// returns the failures, sorted.
export async function runCheck({skills, out, jobs, chromium, tasks = TASKS}) {
  fs.mkdirSync(out, {recursive: true});
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: 'shell',
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--font-render-hinting=none', '--host-resolver-rules=MAP * ~NOTFOUND'],
  });
  const report = [];
  const work = [];
  // The heaviest tasks first, so that the last ones to start are short.
  for (const task of ['palettes', 'layout', 'motion', 'scroll', 'source']) {
    if (!tasks.includes(task)) continue;
    for (const skill of skills) if (!skill.tasks || skill.tasks.includes(task)) work.push({task, skill});
  }
  const contexts = new Map(skills.map((s) => [s.name, context(s, report)]));
  let next = 0;
  const worker = async () => {
    const page = await openPage(browser);
    while (next < work.length) {
      const {task, skill} = work[next++];
      await RUNNERS[task](page, skill, contexts.get(skill.name), out);
    }
    await page.close();
  };
  try {
    await Promise.all(Array.from({length: jobs}, worker));
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  report.sort((a, b) => a.skill.localeCompare(b.skill) || a.palette.localeCompare(b.palette) ||
      a.check.localeCompare(b.check) || a.detail.localeCompare(b.detail));
  return report;
}

async function main() {
  const args = parseArgs(process.argv);
  const started = Date.now();
  const skills = loadSkills(args.skills, args.fixtures, args.only);
  if (!skills.length) throw new Error(`no skill documents under ${args.skills}`);
  const report = await runCheck({skills, out: args.out, jobs: args.jobs, chromium: args.chromium,
    tasks: args.tasks});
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
