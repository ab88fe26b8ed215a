// Checks of a skill document's source and its fixture, before anything is rendered: its code
// blocks, the role properties and literal colours of its CSS, and what a fixture may add.

import {ROLES} from './palettes.mjs';

// The fenced code blocks of a document, in order: [{lang, code}].
export function codeBlocks(markdown) {
  const blocks = [];
  const fence = /^```([A-Za-z]*)[^\n]*\n([\s\S]*?)^```[ \t]*$/gm;
  for (let m; (m = fence.exec(markdown));) blocks.push({lang: m[1].toLowerCase(), code: m[2]});
  return blocks;
}

// Role properties the palette does not define, anywhere in the document's code.
export function unknownRoles(blocks) {
  const known = new Set(ROLES.map((r) => `--zarn-${r}`));
  const used = new Set();
  for (const b of blocks) {
    for (const m of b.code.matchAll(/--zarn-[A-Za-z0-9-]*[A-Za-z0-9]/g)) used.add(m[0]);
  }
  return [...used].filter((p) => !known.has(p));
}

// The declarations of a style sheet: [{prop, value, context}], where context lists the
// selectors and at-rules around the declaration, outermost first. Comments are dropped; braces
// and semicolons inside strings and parentheses do not count.
export function declarations(css) {
  css = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const out = [];
  const stack = [];
  let buf = '';
  let quote = null;
  let paren = 0;
  for (const ch of css) {
    if (quote) {
      buf += ch;
      if (ch === quote) quote = null;
      continue;
    }
    if (ch === '"' || ch === '\'') { quote = ch; buf += ch; continue; }
    if (ch === '(') paren++;
    if (ch === ')') paren = Math.max(0, paren - 1);
    if (paren > 0 || (ch !== '{' && ch !== ';' && ch !== '}')) { buf += ch; continue; }
    const text = buf.trim();
    buf = '';
    if (ch === '{') { stack.push(text); continue; }
    const m = text.match(/^(-{0,2}[A-Za-z][\w-]*)\s*:([\s\S]*)$/);
    if (m && stack.length) out.push({prop: m[1].toLowerCase(), value: m[2].trim(), context: [...stack]});
    if (ch === '}') stack.pop();
  }
  return out;
}

const NAMED = new Set(('aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond ' +
  'blue blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk ' +
  'crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta ' +
  'darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen darkslateblue darkslategray ' +
  'darkslategrey darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey dodgerblue firebrick ' +
  'floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey ' +
  'honeydew hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon ' +
  'lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink ' +
  'lightsalmon lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow ' +
  'lime limegreen linen magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple ' +
  'mediumseagreen mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue ' +
  'mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab orange orangered orchid ' +
  'palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum ' +
  'powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen ' +
  'seashell sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal ' +
  'thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen').split(' '));
// The system colours of forced-colours mode: the user's own palette, the only colours that
// belong inside `@media (forced-colors: active)`.
const SYSTEM = new Set(('accentcolor accentcolortext activetext buttonborder buttonface buttontext ' +
  'canvas canvastext field fieldtext graytext highlight highlighttext linktext mark marktext ' +
  'selecteditem selecteditemtext visitedtext').split(' '));

// Literal colours in one declaration's value: hex forms, colour functions (a relative colour
// made `from` a role is a mix of that role), named colours, and system colours outside
// forced-colours mode. Masks use only the alpha of what they are given, so they hold none.
function literals(prop, value, forced) {
  if (/^(-webkit-)?mask/.test(prop)) return [];
  const v = value.replace(/url\([^)]*\)/gi, '').replace(/"[^"]*"|'[^']*'/g, '');
  const found = [];
  for (const m of v.matchAll(/#[0-9a-fA-F]{3,8}(?![\w-])/g)) found.push(m[0]);
  for (const m of v.matchAll(/(?<![\w-])(rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\(\s*(from\s+var\(--zarn-)?/gi)) {
    if (!m[2]) found.push(`${m[1]}()`);
  }
  for (const m of v.matchAll(/(?<![\w-])([A-Za-z]+)(?![\w(-])/g)) {
    const word = m[1].toLowerCase();
    if (NAMED.has(word) || (SYSTEM.has(word) && !forced)) found.push(m[1]);
  }
  return found;
}

// Literal colours in the document's CSS and in its markup's style and paint attributes:
// [{literal, where}].
export function literalColours(blocks) {
  const found = [];
  for (const b of blocks) {
    if (b.lang === 'css') {
      for (const d of declarations(b.code)) {
        const forced = d.context.some((c) => /forced-colors\s*:\s*active/.test(c));
        for (const l of literals(d.prop, d.value, forced)) {
          found.push({literal: l, where: `${d.context[d.context.length - 1]} { ${d.prop}: ${d.value} }`});
        }
      }
    } else if (b.lang === 'html') {
      for (const m of b.code.matchAll(/\sstyle\s*=\s*("([^"]*)"|'([^']*)')/g)) {
        for (const d of declarations(`x{${m[2] ?? m[3]}}`)) {
          for (const l of literals(d.prop, d.value, false)) found.push({literal: l, where: `style="${m[2] ?? m[3]}"`});
        }
      }
      for (const m of b.code.matchAll(/\s(fill|stroke|stop-color|flood-color|lighting-color|color)\s*=\s*"([^"]*)"/g)) {
        for (const l of literals(m[1], m[2], false)) found.push({literal: l, where: `${m[1]}="${m[2]}"`});
      }
    }
  }
  return found;
}

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Whether the document's text or code teaches a role: as an attribute, or named in backticks
// in the same sentence as the word "role".
function teachesRole(text, role) {
  const r = escape(role);
  return new RegExp(`role\\s*=\\s*["']?${r}(?![\\w-])`).test(text) ||
    new RegExp(`\\broles?\\b[^.\\n]{0,80}\`${r}\``).test(text) ||
    new RegExp(`\`${r}\`[^.\\n]{0,80}\\broles?\\b`).test(text);
}

// Properties a style attribute must not set in a fixture: they decide how text and controls
// look, which is the document's CSS to say (a fixture's `color: inherit` on a link hides the
// colour the document leaves it). Layout around a fragment (a wrapper's padding) is scaffolding.
const INKY = /^(color|background.*|border(-(top|right|bottom|left|block|inline)(-(start|end))?)?(-color)?|outline.*|box-shadow|text-shadow|opacity|visibility|filter|backdrop-filter|mix-blend-mode|-webkit-text-fill-color|fill|stroke|font.*|text-decoration.*|accent-color|caret-color|display)$/;

// What a fixture adds beyond content: a role, aria-* attribute or tabindex the document's own
// text and code never teach, and styles that decide how things look.
export function fixtureAttributes(text, fixture) {
  const found = [];
  const seen = new Set();
  const once = (s) => { if (!seen.has(s)) { seen.add(s); found.push(s); } };
  for (const tag of fixture.matchAll(/<([A-Za-z][\w-]*)((?:[^>"']|"[^"]*"|'[^']*')*)>/g)) {
    for (const a of tag[2].matchAll(/\s([\w:-]+)(?:\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+)))?/g)) {
      const name = a[1].toLowerCase();
      const value = a[3] ?? a[4] ?? a[5] ?? '';
      if (name === 'role') {
        for (const role of value.split(/\s+/).filter(Boolean)) {
          if (!teachesRole(text, role)) once(`role="${role}" on <${tag[1]}>, which the document never teaches`);
        }
      } else if (name.startsWith('aria-')) {
        if (!text.includes(name)) once(`${name} on <${tag[1]}>, which the document never teaches`);
      } else if (name === 'tabindex') {
        if (!/tabindex/i.test(text)) once(`tabindex on <${tag[1]}>, which the document never teaches`);
      } else if (name === 'style') {
        for (const d of declarations(`x{${value}}`)) {
          if (d.prop.startsWith('--') ? text.includes(d.prop) : !INKY.test(d.prop)) continue;
          if (d.prop === 'display' && d.value !== 'none') continue;
          once(`style "${d.prop}: ${d.value}" on <${tag[1]}>: a fixture adds content, the document's CSS styles it`);
        }
      }
    }
  }
  return found;
}

// The tags the document shows with each class: in its markup (code or prose) and in its
// selectors (`p.eyebrow`).
export function taughtTags(text) {
  const out = {};
  const add = (cls, tag) => { (out[cls] ||= []).includes(tag) || out[cls].push(tag); };
  for (const m of text.matchAll(/<([A-Za-z][\w-]*)\b[^>]*?\sclass\s*=\s*["']([^"']*)["']/g)) {
    for (const c of m[2].split(/\s+/).filter(Boolean)) add(c, m[1].toLowerCase());
  }
  for (const m of text.matchAll(/(?<![\w.#-])([a-z][a-z0-9]*)((?:\.[A-Za-z_-][\w-]*)+)/g)) {
    for (const c of m[2].split('.').filter(Boolean)) add(c, m[1]);
  }
  return out;
}
