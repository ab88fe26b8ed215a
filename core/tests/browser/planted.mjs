// Proof that the check catches every class of fault it is meant to: each entry below plants one
// realistic fault in a copy of a skill document (a few lines of CSS, markup or script added to
// it, or to its fixture), and the copy must fail the check with that class, for that fault.
// Prints the table and exits 1 when any planted fault goes uncaught.
//
// node planted.mjs [--skills DIR] [--fixtures DIR] [--out DIR] [--only id,id] [--jobs N] [--chromium PATH]
// (--only takes the ids below, and sound-patterns.)
//
// The faults are added rather than edited in, so that they hold while the documents change; their
// classes carry a pl- prefix, which the failure they cause must name. Beside them, the page of
// planted/sound-patterns (intended overlaps, clipping, hidden text and motion of many kinds) must
// pass every check: a failure there is a fault of the check.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {loadSkills, parseArgs, runCheck} from './check.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Which of the check's tasks measures each class of failure.
const TASK = {
  overlap: 'layout', clipped: 'layout', spill: 'layout', overflow: 'layout', 'hidden-focus': 'layout',
  'non-text': 'palettes', contrast: 'palettes', focus: 'palettes', disabled: 'palettes',
  reduce: 'motion', pause: 'motion', errors: 'motion', markup: 'motion',
  colours: 'source', fixture: 'source', scroll: 'scroll',
};

export const PLANTED = [
  {
    id: 'overlap-768', fault: 'layout at 768 px: a heading pulled over the text below it',
    skill: 'number-details', check: 'overlap', expect: /pl-note__title.* at 768 px/,
    css: `.pl-note { display: grid; gap: 0.5rem; color: var(--zarn-text); }
.pl-note__title { margin: 0; font-size: 1.25rem; }
.pl-note__body { margin: 0; }
@media (min-width: 40rem) and (max-width: 60rem) { .pl-note__title { margin-bottom: -1.75rem; } }`,
    html: `<section class="pl-note"><h3 class="pl-note__title">Quarterly volume</h3>
<p class="pl-note__body">Orders rose for the third quarter in a row.</p></section>`,
  },
  {
    id: 'clipped', fault: 'layout: a quote cut off by a fixed height that hides its overflow',
    skill: 'company-logos', check: 'clipped', expect: /pl-quote/,
    css: `.pl-quote { box-sizing: border-box; max-width: 20rem; height: 4.5rem; overflow: hidden; margin: 1rem 0; padding: 1rem;
  background: var(--zarn-surface); color: var(--zarn-text); }
.pl-quote p { margin: 0; }`,
    html: `<blockquote class="pl-quote"><p>We moved our whole support team over in a week, and nobody
has asked to go back to the old tool since.</p></blockquote>`,
  },
  {
    id: 'spill', fault: 'layout: a tile of fixed height with an ordinary heading, text and value',
    skill: 'container-lines', check: 'spill', expect: /pl-tile/,
    css: `.pl-tile { box-sizing: border-box; height: 5.5rem; padding: 1rem; background: var(--zarn-surface); color: var(--zarn-text); }
.pl-tile h3, .pl-tile p { margin: 0 0 0.5rem; }
.pl-tile__value { font-size: 1.5rem; }`,
    html: `<section class="pl-tile"><h3>Latency</h3><p>Median over the last hour, all regions.</p>
<p class="pl-tile__value">412 ms</p></section>`,
  },
  {
    id: 'non-text-boundary', fault: 'non-text contrast: a field whose border barely shows',
    skill: 'beautiful-shadows', check: 'non-text', expect: /pl-field: boundary/,
    css: `.pl-label { display: grid; gap: 0.25rem; max-width: 20rem; color: var(--zarn-text); }
.pl-field { font: inherit; min-height: 2.75rem; padding: 0.5rem 0.75rem; border-radius: 0.375rem;
  border: 1px solid color-mix(in srgb, var(--zarn-text) 12%, var(--zarn-background));
  background: var(--zarn-background); color: var(--zarn-text); }
.pl-field:focus-visible { outline: 2px solid var(--zarn-action); outline-offset: 2px; }`,
    html: `<label class="pl-label">Work email <input class="pl-field" type="email"></label>`,
  },
  {
    id: 'non-text-state', fault: 'non-text contrast: a switch whose thumb does not stand out from its track',
    skill: 'number-details', check: 'non-text', expect: /pl-switch: state indicator/,
    css: `.pl-row { display: inline-flex; align-items: center; gap: 0.75rem; min-height: 2.75rem; color: var(--zarn-text); }
.pl-switch { appearance: none; margin: 0; position: relative; width: 2.75rem; height: 1.5rem;
  border-radius: 1rem; border: 2px solid var(--zarn-text); background: var(--zarn-surface); }
.pl-switch::before { content: ""; position: absolute; top: 2px; left: 2px; width: 1rem; height: 1rem;
  border-radius: 50%; background: color-mix(in srgb, var(--zarn-surface) 90%, var(--zarn-text)); }
.pl-switch:checked::before { translate: 1.25rem 0; }
.pl-switch:focus-visible { outline: 2px solid var(--zarn-action); outline-offset: 3px; }`,
    html: `<label class="pl-row"><input class="pl-switch" type="checkbox" role="switch"> Alerts</label>`,
  },
  {
    id: 'motion', fault: 'motion: a card that lifts on hover, 200 ms, with no reduced-motion rule',
    skill: 'number-details', check: 'reduce', expect: /pl-card.*transform/,
    css: `.pl-card { display: block; max-width: 20rem; padding: 1rem; background: var(--zarn-surface);
  color: var(--zarn-text); transition: transform 200ms ease-out; }
.pl-card:hover { transform: translateY(-4px); }
.pl-card:focus-visible { outline: 2px solid var(--zarn-action); outline-offset: 2px; }`,
    html: `<a class="pl-card" href="#report">Read the annual report</a>`,
  },
  {
    id: 'motion-smooth-scroll', fault: 'motion: smooth scrolling left on under reduced motion',
    skill: 'container-lines', check: 'reduce', expect: /scroll-behavior: smooth/,
    css: `html { scroll-behavior: smooth; }`,
  },
  {
    id: 'errors', fault: 'script error: classList.toogle in a click handler',
    skill: 'company-logos', check: 'errors', expect: /toogle/,
    css: `.pl-more { font: inherit; min-height: 2.75rem; padding: 0 1rem; border: 1px solid var(--zarn-text);
  background: var(--zarn-surface); color: var(--zarn-text); }
.pl-more[aria-expanded="true"] { background: var(--zarn-text); color: var(--zarn-surface); }`,
    html: `<button class="pl-more" type="button" aria-expanded="false">Show every customer</button>`,
    js: `document.querySelector('.pl-more').addEventListener('click', (event) => {
  const button = event.currentTarget;
  button.setAttribute('aria-expanded', String(button.getAttribute('aria-expanded') !== 'true'));
  button.classList.toogle('is-open');
});`,
  },
  {
    id: 'colours', fault: 'colours: a literal colour where the action role belongs',
    skill: 'container-lines', check: 'colours', expect: /#2451d6/,
    css: `.pl-badge { display: inline-block; padding: 0 0.5rem; color: #2451d6; background: var(--zarn-surface); }`,
    html: `<span class="pl-badge">New</span>`,
  },
  {
    id: 'markup', fault: 'markup: a class in the markup that no CSS styles',
    skill: 'beautiful-shadows', check: 'markup', expect: /pl-panel__title/,
    css: `.pl-panel { padding: 1rem; background: var(--zarn-surface); color: var(--zarn-text); }`,
    html: `<article class="pl-panel"><h3 class="pl-panel__title">Uptime</h3><p>Ninety days, all regions.</p></article>`,
  },
  {
    id: 'hidden-focus', fault: 'focus: links left focusable in a collapsed panel',
    skill: 'number-details', check: 'hidden-focus', expect: /Archive.* takes focus but/,
    css: `.pl-drawer { height: 0; overflow: hidden; }
.pl-drawer a { display: block; padding: 0.75rem; color: var(--zarn-text); }`,
    html: `<nav class="pl-drawer" aria-label="More reports"><a href="#archive">Archive</a></nav>`,
  },
  {
    id: 'hidden-focus-opacity', fault: 'focus: row actions shown only on hover, invisible when focused',
    skill: 'container-lines', check: 'hidden-focus', expect: /Rename.* has opacity 0/,
    css: `.pl-row { display: flex; gap: 1rem; align-items: center; padding: 0.5rem; color: var(--zarn-text); }
.pl-row__actions { opacity: 0; }
.pl-row:hover .pl-row__actions { opacity: 1; }
.pl-row__actions button { font: inherit; min-height: 2.75rem; border: 1px solid var(--zarn-text);
  background: var(--zarn-surface); color: var(--zarn-text); }`,
    html: `<div class="pl-row"><span>Q3 plan.pdf</span><span class="pl-row__actions"><button type="button">Rename</button></span></div>`,
  },
  {
    id: 'hidden-focus-offscreen', fault: 'focus: a skip link that stays off the page when focused',
    skill: 'company-logos', check: 'hidden-focus', expect: /Skip to the list.* is off the page/,
    css: `.pl-skip { position: absolute; left: -100vw; top: 0.5rem; padding: 0.5rem; color: var(--zarn-text);
  background: var(--zarn-surface); }`,
    html: `<a class="pl-skip" href="#customers">Skip to the list</a>`,
  },
  {
    id: 'scroll', fault: 'scroll-driven state: a reveal that never completes when it ends the page',
    skill: 'company-logos', check: 'scroll', expect: /pl-reveal/,
    css: `.pl-reveal { margin: 0; }
.pl-reveal img { display: block; width: 100%; height: auto; }
@supports (animation-timeline: view()) {
  .pl-reveal img { animation: pl-open linear both; animation-timeline: view(); animation-range: entry 20% cover 70%; }
}
@keyframes pl-open { from { clip-path: inset(0 100% 0 0); } }
@media (prefers-reduced-motion: reduce) { .pl-reveal img { animation: none; } }`,
    html: `<figure class="pl-reveal"><img src="offsite.jpg" alt="The team at the spring offsite"></figure>`,
  },
  {
    id: 'scroll-observer', fault: 'scroll-driven state: a section an observer reveals only when 90% of it shows',
    skill: 'beautiful-shadows', check: 'scroll', expect: /pl-tall.* has opacity 0/,
    css: `.pl-tall { min-height: 70rem; padding: 1rem; background: var(--zarn-surface); color: var(--zarn-text); }
.js .pl-tall { opacity: 0; transition: opacity 300ms ease-out; }
.js .pl-tall.is-in { opacity: 1; }
@media (prefers-reduced-motion: reduce) { .js .pl-tall { transition: none; } }`,
    html: `<section class="pl-tall"><h2>Everything in one place</h2><p>Plans, budgets and reviews.</p></section>`,
    js: `document.documentElement.classList.add('js');
const observer = new IntersectionObserver((entries) => {
  for (const entry of entries) if (entry.isIntersecting) entry.target.classList.add('is-in');
}, {threshold: 0.9});
for (const el of document.querySelectorAll('.pl-tall')) observer.observe(el);`,
  },
  {
    id: 'disabled', fault: 'disabled: a disabled button that fills on hover',
    skill: 'container-lines', check: 'disabled', expect: /pl-btn.* when hovered/,
    css: `.pl-btn { font: inherit; min-height: 2.75rem; padding: 0 1rem; border: 1px solid var(--zarn-text);
  background: var(--zarn-surface); color: var(--zarn-text); }
.pl-btn:hover { background: var(--zarn-action); color: var(--zarn-on-action); }
.pl-btn:disabled { border-color: var(--zarn-muted); color: var(--zarn-muted); }`,
    html: `<button class="pl-btn" type="button" disabled>Export</button>`,
  },
  {
    id: 'fixture', fault: 'fixture: a role the document never teaches',
    skill: 'beautiful-shadows', check: 'fixture', expect: /role="feed"/,
    fixture: `<section role="feed"><article><p>Deploy finished</p></article></section>`,
  },
  {
    id: 'fixture-tag', fault: 'fixture: a tag that brings in a rule the document never pairs with the class',
    skill: 'container-lines', check: 'fixture', task: 'motion', expect: /<p class="pl-kicker">/,
    css: `.pl-band { padding: 1rem; background: var(--zarn-surface); }
.pl-band p { margin: 0; color: var(--zarn-text); }
.pl-kicker { color: var(--zarn-support); font-size: 0.8125rem; text-transform: uppercase; }`,
    html: `<section class="pl-band"><p>Every plan includes support.</p></section>`,
    fixture: `<section class="pl-band"><p class="pl-kicker">Pricing</p></section>`,
  },
  {
    id: 'hover-contrast', fault: 'hover contrast: a link that fades on hover',
    skill: 'number-details', check: 'contrast', expect: /hover .*pl-link/,
    css: `.pl-link { color: var(--zarn-text); }
.pl-link:hover { color: color-mix(in srgb, var(--zarn-text) 25%, var(--zarn-background)); }
.pl-link:focus-visible { outline: 2px solid var(--zarn-action); outline-offset: 2px; }`,
    html: `<p><a class="pl-link" href="#figures">All figures</a></p>`,
  },
  {
    id: 'pause', fault: 'pause control: an endless animation with none',
    skill: 'beautiful-shadows', check: 'pause', expect: /pl-turn/,
    css: `.pl-status { color: var(--zarn-text); }
.pl-spin { display: inline-block; width: 1rem; height: 1rem; border-radius: 50%;
  border: 2px solid var(--zarn-text); border-right-color: transparent; animation: pl-turn 1.2s linear infinite; }
@keyframes pl-turn { to { rotate: 1turn; } }
@media (prefers-reduced-motion: reduce) { .pl-spin { animation: none; } }`,
    html: `<p class="pl-status"><span class="pl-spin"></span> Syncing</p>`,
  },
  {
    id: 'focus-ring', fault: 'focus ring: a link whose focus outline is removed',
    skill: 'company-logos', check: 'focus', expect: /pl-all/,
    css: `.pl-all { color: var(--zarn-text); }
.pl-all:focus-visible { outline: none; }`,
    html: `<p><a class="pl-all" href="#customers">See every customer</a></p>`,
  },
  {
    id: 'overflow-360', fault: 'overflow at 360 px: a table of fixed width',
    skill: 'container-lines', check: 'overflow', expect: /at 360 px/,
    css: `.pl-table { width: 36rem; border-collapse: collapse; color: var(--zarn-text); }`,
    html: `<table class="pl-table"><tr><th>Region</th><th>Latency</th></tr><tr><td>North</td><td>412 ms</td></tr></table>`,
  },
];

const SOUND = 'sound-patterns';

const fence = (lang, code) => (code ? `\n\`\`\`${lang}\n${code}\n\`\`\`\n` : '');

// A copy of each entry's document, named after the entry, with the fault planted.
function plantedCopies(args, entries, dir) {
  const skillsDir = path.join(dir, 'skills');
  const fixturesDir = path.join(dir, 'fixtures');
  fs.mkdirSync(fixturesDir, {recursive: true});
  for (const e of entries) {
    const name = `${e.skill}--${e.id}`;
    const text = fs.readFileSync(path.join(args.skills, e.skill, 'SKILL.md'), 'utf8');
    fs.mkdirSync(path.join(skillsDir, name), {recursive: true});
    fs.writeFileSync(path.join(skillsDir, name, 'SKILL.md'),
        text + fence('css', e.css) + fence('html', e.html) + fence('js', e.js));
    const fixture = path.join(args.fixtures, `${e.skill}.html`);
    const original = fs.existsSync(fixture) ? fs.readFileSync(fixture, 'utf8') : '';
    if (original || e.fixture) fs.writeFileSync(path.join(fixturesDir, `${name}.html`), original + (e.fixture || ''));
  }
  return {skillsDir, fixturesDir};
}

async function main() {
  const args = parseArgs(process.argv, {out: path.resolve(here, '../../../build/skills-browser-planted')});
  const started = Date.now();
  const entries = PLANTED.filter((e) => !args.only || args.only.includes(e.id));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-planted-'));
  try {
    const {skillsDir, fixturesDir} = plantedCopies(args, entries, dir);
    const sound = !args.only || args.only.includes(SOUND);
    if (sound) fs.cpSync(path.join(here, 'planted', SOUND), path.join(skillsDir, SOUND), {recursive: true});
    const skills = loadSkills(skillsDir, fixturesDir, null);
    for (const s of skills) {
      const e = entries.find((p) => s.name === `${p.skill}--${p.id}`);
      if (e) s.tasks = [e.task || TASK[e.check]];
    }
    const report = await runCheck({skills, out: args.out, jobs: args.jobs, chromium: args.chromium});
    let missed = 0;
    const rows = entries.map((e) => {
      const hit = report.find((r) => r.skill === `${e.skill}--${e.id}` && r.check === e.check && e.expect.test(r.detail));
      if (!hit) missed++;
      return [e.fault, e.skill, e.check, hit ? `caught: ${hit.detail}` : 'MISSED'];
    });
    if (sound) {
      const wrong = report.filter((r) => r.skill === SOUND);
      if (wrong.length) missed++;
      rows.push(['no fault: intended patterns of many kinds', SOUND, 'all', wrong.length
        ? `FAILED: ${wrong.map((r) => `[${r.palette}] ${r.check}: ${r.detail}`).join(' | ')}` : 'passes']);
    }
    const width = (i) => Math.max(...rows.map((r) => r[i].length));
    for (const r of rows) {
      console.log(`${r[0].padEnd(width(0))}  ${r[1].padEnd(width(1))}  ${r[2].padEnd(width(2))}  ${r[3]}`);
    }
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    console.log(`${rows.length} rows: ${rows.length - missed} as they must be, ${missed} not; ${seconds} s`);
    process.exitCode = missed ? 1 : 0;
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((e) => { console.error(e); process.exitCode = 2; });
}
