// The part of the check that runs inside the page: check.mjs injects this function's source
// and calls what it installs as window.zarn. It must not refer to anything outside itself.
// Pixels are judged in check.mjs (pixels.mjs): the page hands over geometry and styles only.
export function pageChecks() {
  const elements = [];
  const idOf = (el) => {
    let i = elements.indexOf(el);
    if (i < 0) i = elements.push(el) - 1;
    return i;
  };

  const describe = (el) => {
    const part = (e) => {
      let s = e.localName;
      if (e.id) s += `#${e.id}`;
      for (const c of e.classList) s += `.${c}`;
      return s;
    };
    const parts = [part(el)];
    for (let e = el.parentElement; e && parts.length < 3 && !e.hasAttribute('data-zarn-doc') &&
         !e.hasAttribute('data-zarn-fixture') && e !== document.body; e = e.parentElement) {
      parts.unshift(part(e));
      if (e.classList.length) break;
    }
    return parts.join(' > ');
  };

  const snippet = (el) => {
    const t = (el.textContent || el.getAttribute('aria-label') || '').trim().replace(/\s+/g, ' ');
    return t.length > 30 ? `${t.slice(0, 30)}…` : t;
  };
  const named = (el) => {
    const s = snippet(el);
    return s ? `${describe(el)} "${s}"` : describe(el);
  };

  // A computed colour as [r, g, b, alpha] in 0..255 and 0..1, or null for a form not handled.
  const parseColor = (text) => {
    let m = text.match(/^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/);
    if (m) return [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]];
    m = text.match(/^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/);
    if (m) return [m[1] * 255, m[2] * 255, m[3] * 255, m[4] === undefined ? 1 : +m[4]];
    return null;
  };

  const rules = (() => {
    const out = [];
    const walk = (list) => {
      for (const r of list) {
        if (r.selectorText !== undefined) out.push(r);
        if (r.cssRules) walk(r.cssRules);
      }
    };
    for (const sheet of document.styleSheets) {
      // The harness's own sheets (palette, page margin) are not the document's.
      if (sheet.ownerNode && sheet.ownerNode.hasAttribute('data-zarn-harness')) continue;
      walk(sheet.cssRules);
    }
    return out;
  })();

  // Classes named in the selectors of the document's CSS, attribute values and strings aside.
  const styledClasses = (() => {
    const out = new Set();
    for (const r of rules) {
      const selector = r.selectorText.replace(/\[[^\]]*\]/g, '').replace(/"[^"]*"|'[^']*'/g, '');
      for (const m of selector.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) out.add(m[1]);
    }
    return out;
  })();

  const scriptText = () => [...document.scripts].filter((s) => !s.hasAttribute('data-zarn-harness'))
      .map((s) => s.textContent).join('\n');

  const content = (selector) =>
    [...document.querySelectorAll(`[data-zarn-doc] ${selector}, [data-zarn-fixture] ${selector}`)];

  const visibleRect = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return null;
    if (r.right <= 0 || r.bottom <= 0 || r.left >= innerWidth || r.top >= innerHeight) return null;
    return r;
  };

  const opacityOf = (el) => {
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    return opacity;
  };

  // A form control drawn by its label rather than by itself (the input made transparent or
  // clipped away, the label styled as the control, its focus ring and checked state drawn on
  // the label): the label is what a person sees, focuses and reads the state of.
  const proxyOf = (el) => {
    if (!el.matches('input, select, textarea') || !el.labels || !el.labels.length) return null;
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    const gone = opacityOf(el) < 0.1 || r.width < 2 || r.height < 2 ||
        /inset\(\s*50%/.test(s.clipPath) || /rect\(0px,? 0px,? 0px,? 0px\)/.test(s.clip);
    if (!gone) return null;
    return [...el.labels].find((l) => visibleRect(l) && opacityOf(l) >= 0.1) || null;
  };

  const clipAround = (r, margin) => {
    const x = Math.max(0, Math.floor(r.left - margin));
    const y = Math.max(0, Math.floor(r.top - margin));
    return {
      x, y,
      width: Math.min(innerWidth, Math.ceil(r.right + margin)) - x,
      height: Math.min(innerHeight, Math.ceil(r.bottom + margin)) - y,
    };
  };

  const rectOf = (r) => ({left: r.left, top: r.top, right: r.right, bottom: r.bottom});

  // Text that is not there to be read at this moment: hidden, visually hidden for screen
  // readers, disabled, or under a mask (a faded edge is decoration by intent; what it fades is
  // checked where it is unmasked).
  const skipText = (el) => {
    if (el.closest(':disabled, [aria-disabled="true"], [inert]')) return true;
    if (!el.checkVisibility({opacityProperty: true, visibilityProperty: true,
                             contentVisibilityAuto: true})) return true;
    const box = el.getBoundingClientRect();
    if (box.width <= 2 || box.height <= 2) return true;
    for (let e = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (Number(s.opacity) < 0.05) return true;
      if (s.maskImage !== 'none' || (s.webkitMaskImage && s.webkitMaskImage !== 'none')) return true;
      if (s.backgroundClip === 'text' || s.webkitBackgroundClip === 'text') return true;
    }
    return false;
  };

  // Elements with text of their own, and the boxes of that text.
  const textElements = (root) => {
    const out = [];
    for (const el of [root, ...root.querySelectorAll('*')]) {
      if (['SCRIPT', 'STYLE', 'TITLE', 'NOSCRIPT'].includes(el.tagName)) continue;
      const texts = [...el.childNodes].filter((n) => n.nodeType === 3 && n.data.trim());
      if (!texts.length) continue;
      const rects = [];
      for (const node of texts) {
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const r of range.getClientRects()) if (r.width * r.height >= 20) rects.push(r);
      }
      if (rects.length) out.push({el, rects});
    }
    return out;
  };

  // The text of `root` (the whole page when null) for check.mjs to measure against a pair of
  // screenshots: its boxes, its own colour and alpha, and whether it is large.
  const textItems = (root) => {
    const out = [];
    for (const {el, rects} of textElements(root || document.body)) {
      if (skipText(el)) continue;
      const style = getComputedStyle(el);
      let alpha = 1;
      for (let e = el; e; e = e.parentElement) alpha *= Number(getComputedStyle(e).opacity);
      const size = parseFloat(style.fontSize);
      out.push({
        rects: rects.map(rectOf),
        color: parseColor(style.color),
        alpha,
        large: size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700),
        what: describe(el),
        text: snippet(el),
      });
    }
    return out;
  };

  const hideStyle = document.createElement('style');
  hideStyle.setAttribute('data-zarn-harness', '');
  const hideRules = `*, *::before, *::after, *::placeholder, *::marker {
    color: transparent !important; -webkit-text-fill-color: transparent !important;
    text-shadow: none !important; text-decoration-color: transparent !important;
    caret-color: transparent !important; transition: none !important; }`;

  // Brings the page to rest: finite animations and transitions end, endless ones stop at their
  // start. Scroll-driven ones are moved to the document's clock and end too, unless `real`
  // leaves them where the scroll position puts them.
  const settle = (real) => {
    for (const a of document.getAnimations()) {
      try {
        const scrolled = a.timeline !== document.timeline;
        if (scrolled && real) continue;
        if (scrolled) a.timeline = document.timeline;
        const t = a.effect.getComputedTiming();
        if (t.iterations === Infinity) {
          a.pause();
          a.currentTime = 0;
        } else {
          a.finish();
        }
      } catch (e) { /* an animation that cannot be moved stays where it is */ }
    }
  };

  // Styles that decide how an element and its pseudo-elements look, for comparing two states.
  const LOOK = ['color', 'background-color', 'background-image', 'border-top-color',
    'border-right-color', 'border-bottom-color', 'border-left-color', 'box-shadow', 'opacity',
    'transform', 'translate', 'scale', 'rotate', 'filter', 'backdrop-filter', 'outline-style',
    'outline-color', 'outline-width', 'text-decoration-line', 'text-decoration-color',
    '-webkit-text-fill-color', 'text-shadow', 'visibility', 'top', 'left', 'fill', 'stroke',
    'clip-path', 'content'];
  // The subset that changes the colours text is read in (not its place or outline).
  const INK = new Set(['color', 'background-color', 'background-image', 'box-shadow', 'opacity',
    'filter', 'backdrop-filter', '-webkit-text-fill-color', 'text-shadow', 'visibility',
    'content']);
  const lookOf = (el) => {
    const out = {};
    for (const pseudo of ['', '::before', '::after']) {
      const s = getComputedStyle(el, pseudo || null);
      if (pseudo && s.content === 'none') continue;
      for (const p of LOOK) out[`${pseudo}${p}`] = s.getPropertyValue(p);
    }
    return out;
  };
  const looks = (root) => [root, ...root.querySelectorAll('*')].map(lookOf);
  const lookChanges = (before, after, filter) => {
    const out = [];
    for (let i = 0; i < before.length; i++) {
      for (const k of Object.keys(after[i] || {})) {
        const prop = k.replace(/^::(before|after)/, '');
        if (filter && !filter.has(prop)) continue;
        if (before[i][k] !== after[i][k]) out.push({index: i, prop: k, from: before[i][k], to: after[i][k]});
      }
    }
    return out;
  };

  // How an element looks with its subtree and its ancestors (`:hover` and `:focus-within` reach
  // them).
  const lookAround = (el) => {
    const out = looks(el);
    for (let e = el.parentElement; e && e !== document.body; e = e.parentElement) out.push(lookOf(e));
    return out;
  };

  const CONTROL = 'a[href], button, input:not([type="hidden"]), select, textarea, summary, ' +
      '[role="button"], [role="link"], [role="tab"], [role="switch"], [role="checkbox"], ' +
      '[role="radio"], [role="menuitem"], [role="slider"], [role="option"], [tabindex]:not([tabindex="-1"])';

  // Decoration that assistive technology does not see, and layers fixed to the viewport, which
  // by design lie over whatever scrolls beneath them.
  const decoration = (el) => !!el.closest('[aria-hidden="true"]');
  const fixedLayer = (el) => {
    for (let e = el; e && e !== document.body; e = e.parentElement) {
      const p = getComputedStyle(e).position;
      if (p === 'fixed' || p === 'sticky') return true;
    }
    return false;
  };

  // Content whose place changes over time (an endless animation moves it, a marquee track).
  const inMotion = (el) => {
    for (let e = el; e && e !== document.body; e = e.parentElement) {
      for (const a of e.getAnimations()) {
        if (a.effect.getComputedTiming().iterations === Infinity) return true;
      }
    }
    return false;
  };

  // The boxes that carry content: text, shrunk to the band its glyphs fill (a line box's
  // content area has room above the capitals and below the baseline that glyphs leave empty,
  // and tight line heights make neighbouring lines' areas overlap without any ink touching), and
  // controls, by their fragments when they flow inline with text.
  const contentBoxes = () => {
    const out = [];
    const inside = (el) => el.closest('[data-zarn-doc], [data-zarn-fixture]');
    for (const {el, rects} of textElements(document.body)) {
      if (!inside(el) || skipText(el) || decoration(el)) continue;
      for (const r of rects) {
        const h = r.height;
        out.push({el, kind: 'text', box: {left: r.left + 1, right: r.right - 1,
          top: r.top + 0.2 * h, bottom: r.bottom - 0.15 * h}});
      }
    }
    for (const el of content(CONTROL)) {
      if (decoration(el) || skipText(el)) continue;
      const inline = getComputedStyle(el).display === 'inline';
      for (const r of inline ? el.getClientRects() : [el.getBoundingClientRect()]) {
        if (r.width < 2 || r.height < 2) continue;
        const h = r.height;
        out.push({el, kind: 'control', box: inline
          ? {left: r.left + 1, right: r.right - 1, top: r.top + 0.2 * h, bottom: r.bottom - 0.15 * h}
          : rectOf(r)});
      }
    }
    return out;
  };

  // Up to this much (px) of a box past an edge is sub-pixel layout and antialiasing, not a fault.
  const SLACK = 2;

  const intersect = (a, b) => ({left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom)});
  const empty = (r) => r.right - r.left < 0.5 || r.bottom - r.top < 0.5;
  const clientBox = (el) => {
    const r = el.getBoundingClientRect();
    const left = r.left + el.clientLeft;
    const top = r.top + el.clientTop;
    return {left, top, right: left + el.clientWidth, bottom: top + el.clientHeight};
  };
  const clipsX = (s) => ['hidden', 'clip'].includes(s.overflowX);
  const clipsY = (s) => ['hidden', 'clip'].includes(s.overflowY);
  const scrollsX = (s) => ['auto', 'scroll'].includes(s.overflowX);
  const scrollsY = (s) => ['auto', 'scroll'].includes(s.overflowY);

  // What of `box` the boxes that clip it leave visible: from `from` (the element holding a text,
  // whose own overflow clips the text; a control's parent) up.
  const visiblePart = (from, box) => {
    let r = {...box};
    for (let a = from; a && a !== document.documentElement; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const c = clientBox(a);
      if (s.overflowX !== 'visible') { r.left = Math.max(r.left, c.left); r.right = Math.min(r.right, c.right); }
      if (s.overflowY !== 'visible') { r.top = Math.max(r.top, c.top); r.bottom = Math.min(r.bottom, c.bottom); }
    }
    return r;
  };

  // Content cut off by a box that clips without letting anyone scroll to what it cuts. A box
  // collapsed to nothing is a closed panel (what it holds is judged by the focus check); text
  // truncated with an ellipsis or a line clamp says that it continues; content in endless motion
  // passes through the box over time.
  const clipped = (item) => {
    const {el, box} = item;
    let xFree = false;
    let yFree = false;
    for (let a = item.kind === 'text' ? el : el.parentElement; a && a !== document.body; a = a.parentElement) {
      const s = getComputedStyle(a);
      const cx = !xFree && clipsX(s);
      const cy = !yFree && clipsY(s);
      if (cx || cy) {
        const c = clientBox(a);
        if (c.right - c.left < 2 || c.bottom - c.top < 2) return null;
        let cut = 0;
        if (cx) cut = Math.max(cut, c.left - box.left, box.right - c.right);
        if (cy) cut = Math.max(cut, c.top - box.top, box.bottom - c.bottom);
        if (cut > SLACK) {
          for (let e = el; e && e !== a.parentElement; e = e.parentElement) {
            const es = getComputedStyle(e);
            if (es.textOverflow === 'ellipsis' || (es.webkitLineClamp && es.webkitLineClamp !== 'none')) return null;
          }
          if (inMotion(el)) return null;
          return {by: a, cut};
        }
      }
      if (scrollsX(s)) xFree = true;
      if (scrollsY(s)) yFree = true;
      if (xFree && yFree) return null;
    }
    // The page itself: nothing scrolls to the left of or above its origin, and nothing past its
    // right edge when the root clips sideways.
    const root = getComputedStyle(document.documentElement);
    const body = getComputedStyle(document.body);
    const width = document.documentElement.clientWidth;
    let cut = 0;
    if (!xFree) cut = Math.max(cut, -box.left + scrollX);
    if (!yFree) cut = Math.max(cut, -box.top + scrollY);
    if (!xFree && (clipsX(root) || clipsX(body))) cut = Math.max(cut, box.right - width);
    // (A control off the page is a skip link waiting for focus: the focus check judges it.)
    if (cut > SLACK && !el.closest(CONTROL) && !inMotion(el)) return {by: document.documentElement, cut};
    return null;
  };

  // Content that runs out of the bottom of a box that neither clips nor scrolls: a fixed height
  // with more in it than fits. The walk stops at a box taken out of the flow, which is placed
  // where its author put it (a badge over a card's corner), and at a clipping box (see clipped).
  const spill = (item) => {
    const {el, box} = item;
    const start = item.kind === 'control' ? el.parentElement : el;
    for (let a = start; a && a !== document.body && !a.hasAttribute('data-zarn-doc') &&
         !a.hasAttribute('data-zarn-fixture'); a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX !== 'visible' || s.overflowY !== 'visible') return null;
      if (!['inline', 'contents'].includes(s.display) && !(a instanceof SVGElement)) {
        const r = a.getBoundingClientRect();
        const limit = r.bottom - parseFloat(s.borderBottomWidth);
        if (box.bottom > limit + SLACK) return {by: a, by_px: box.bottom - limit};
      }
      if (['absolute', 'fixed'].includes(s.position)) return null;
    }
    return null;
  };

  // Why two content boxes may share pixels by intent: one holds the other (a button's label), a
  // label lies over its own field, or a layer repeats the same text in the same place (a
  // highlight drawn over its copy).
  const overlapIntended = (a, b) => {
    if (a.el === b.el) return true;
    const [ctl, other] = a.kind === 'control' ? [a, b] : [b, a];
    if (ctl.kind === 'control' && (ctl.el.contains(other.el) || other.el.contains(ctl.el) && other.kind === 'control')) return true;
    if (ctl.kind === 'control' && ctl.el.labels && [...ctl.el.labels].some((l) => l.contains(other.el))) return true;
    if (a.kind === 'text' && b.kind === 'text' && a.el.textContent.trim() === b.el.textContent.trim()) {
      const i = intersect(a.box, b.box);
      const area = (r) => (r.right - r.left) * (r.bottom - r.top);
      if (!empty(i) && area(i) > 0.8 * Math.min(area(a.box), area(b.box))) return true;
    }
    return false;
  };

  const FOCUS_MIN = 2;

  // The compound selectors of a selector: the parts between combinators.
  const compounds = (selector) => {
    const out = [];
    let depth = 0;
    let buf = '';
    for (const ch of selector) {
      if ('([' .includes(ch)) depth++;
      if (')]'.includes(ch)) depth--;
      if (depth === 0 && /[\s>+~]/.test(ch)) {
        if (buf) out.push(buf);
        buf = '';
      } else {
        buf += ch;
      }
    }
    if (buf) out.push(buf);
    return out;
  };

  // The states the document's CSS gives an element: an attribute (data-*, aria-expanded) or an
  // is-* class, with the rest of its compound selector to find the elements that take it.
  const cssStates = (() => {
    const out = new Map();
    const bare = (compound, part) => compound.replace(part, '')
        .replace(/::?[\w-]+(\((?:[^()]|\([^()]*\))*\))?/g, '') || '*';
    for (const r of rules) {
      for (const selector of r.selectorText.split(',')) {
        for (const compound of compounds(selector.trim())) {
          for (const m of compound.matchAll(/\[(data-[\w-]+|aria-expanded)\s*(?:=\s*["']?([^"'\]]*)["']?)?\]/g)) {
            const base = bare(compound, m[0]);
            out.set(`${base} ${m[1]}=${m[2]}`, {base, name: m[1], value: m[2] ?? ''});
          }
          for (const m of compound.matchAll(/\.(is-[\w-]+)/g)) {
            const base = bare(compound, m[0]);
            out.set(`${base} .${m[1]}`, {base, cls: m[1]});
          }
        }
      }
    }
    return [...out.values()];
  })();

  // Puts each element of the page in each state its CSS defines, one at a time, and calls
  // fn(element, description) there.
  const eachState = (fn) => {
    for (const state of cssStates) {
      let targets = [];
      try { targets = content(state.base).slice(0, 8); } catch (e) { continue; }
      for (const el of targets) {
        const had = state.cls ? el.classList.contains(state.cls) : el.getAttribute(state.name);
        if (state.cls ? had : had === state.value) continue;
        if (state.cls) el.classList.add(state.cls); else el.setAttribute(state.name, state.value);
        try {
          fn(el, state.cls ? ` when ${describe(el)} has class ${state.cls}`
            : ` when ${describe(el)} has ${state.name}="${state.value}"`);
        } finally {
          if (state.cls) el.classList.remove(state.cls);
          else if (had === null) el.removeAttribute(state.name);
          else el.setAttribute(state.name, had);
          document.getAnimations();
        }
      }
    }
  };

  window.zarn = {
    usePalette(css) {
      document.getElementById('zarn-palette').textContent = css;
    },

    // Tab from the top of the page again.
    toStart() {
      document.getElementById('zarn-start').focus();
    },

    settle(real) { settle(real); },

    // axe-core's rules, or with `colours` only those that depend on colours.
    async axe(colours) {
      const result = await window.axe.run(document, colours ? {
        resultTypes: ['violations'],
        runOnly: {type: 'rule', values: ['color-contrast', 'link-in-text-block']},
      } : {
        resultTypes: ['violations'],
        rules: {
          // A skill is a fragment of a page: the rules about a whole page's structure do not apply.
          'region': {enabled: false},
          'page-has-heading-one': {enabled: false},
          'bypass': {enabled: false},
          'landmark-one-main': {enabled: false},
          'landmark-complementary-is-top-level': {enabled: false},
          'landmark-no-duplicate-banner': {enabled: false},
          'landmark-no-duplicate-contentinfo': {enabled: false},
          'landmark-no-duplicate-main': {enabled: false},
          'landmark-banner-is-top-level': {enabled: false},
          'landmark-contentinfo-is-top-level': {enabled: false},
          'landmark-main-is-top-level': {enabled: false},
          'target-size': {enabled: true},
        },
      });
      return result.violations.map((v) => ({
        id: v.id,
        nodes: v.nodes.map((n) => ({
          target: n.target.map(String),
          summary: ((n.any[0] || n.all[0] || n.none[0] || {}).message || n.failureSummary || '')
              .split('\n')[0],
        })),
      }));
    },

    // Hides every text; with `controls`, the generated content of form controls and ARIA
    // widgets stays (a check mark drawn as a glyph is a control's indicator, not text).
    hideText(on, controls) {
      if (!on) { hideStyle.remove(); return; }
      hideStyle.textContent = controls ? hideRules.replace(/\*::(before|after)/g,
        '*:not(input, [role="switch"], [role="checkbox"], [role="radio"], [role="slider"])::$1') : hideRules;
      document.head.append(hideStyle);
    },

    // The smallest region of the viewport that holds everything painted by the document and
    // its fixture, with room for focus rings and shadows around it.
    contentClip() {
      let bottom = 0;
      let right = 0;
      for (const root of document.querySelectorAll('[data-zarn-doc], [data-zarn-fixture]')) {
        for (const el of [root, ...root.querySelectorAll('*')]) {
          const r = el.getBoundingClientRect();
          if (r.width < 1 || r.height < 1) continue;
          bottom = Math.max(bottom, r.bottom);
          right = Math.max(right, r.right);
        }
      }
      return {x: 0, y: 0, width: Math.min(innerWidth, Math.ceil(right + 16)),
        height: Math.max(1, Math.min(innerHeight, Math.ceil(bottom + 16)))};
    },

    textItems(id) { return textItems(id === null || id === undefined ? null : elements[id]); },

    // Elements a :hover rule styles: for `.card:hover .title` the hovered element is `.card`.
    hoverTargets() {
      const seen = new Set();
      const out = [];
      for (const r of rules) {
        if (!r.selectorText.includes(':hover')) continue;
        for (const item of r.selectorText.split(',')) {
          const at = item.indexOf(':hover');
          if (at < 0) continue;
          let left = item.slice(0, at).trim();
          if (!left || /[\s>+~(]$/.test(item.slice(0, at))) left += '*';
          let found = [];
          try { found = document.querySelectorAll(left); } catch (e) { continue; }
          for (const el of found) {
            if (seen.has(el) || out.length >= 40) continue;
            seen.add(el);
            const rect = visibleRect(el);
            if (!rect) continue;
            const x = Math.min(Math.max(rect.left + rect.width / 2, 1), innerWidth - 1);
            const y = Math.min(Math.max(rect.top + rect.height / 2, 1), innerHeight - 1);
            out.push({id: idOf(el), x, y, clip: clipAround(rect, 4), disabled: !!el.closest(':disabled, [aria-disabled="true"]')});
          }
        }
      }
      return out;
    },

    // How each element's subtree and its ancestors look at rest, kept to compare with a hover.
    keepLooks(ids) {
      window.zarn.kept = new Map(ids.map((id) => [id, lookAround(elements[id])]));
    },
    // Whether the colours text is read in changed since keepLooks.
    inkChanged(id) {
      return lookChanges(window.zarn.kept.get(id), lookAround(elements[id]), INK).length > 0;
    },

    // The look of every tab stop at rest, for telling whether focus changes its ink.
    keepFocusLooks() {
      window.zarn.focusInk = new Map();
      for (const el of document.body.querySelectorAll('*')) {
        if (el.tabIndex >= 0) window.zarn.focusInk.set(el, lookAround(el));
      }
    },

    focusTarget() {
      const el = document.activeElement;
      if (!el || el === document.body || el === document.documentElement) return null;
      const shown = proxyOf(el) || el;
      const rect = visibleRect(shown);
      const id = idOf(el);
      if (!rect || scrollY !== 0 || scrollX !== 0) return {id, clip: null};
      return {id, shown: idOf(shown), clip: clipAround(rect, 12), rect: rectOf(rect), what: named(el),
        inkChanged: window.zarn.focusInk ? lookChanges(window.zarn.focusInk.get(el) || [], lookAround(el), INK).length > 0 : true};
    },

    overflow() {
      const root = document.documentElement;
      if (root.scrollWidth <= root.clientWidth + 1) return null;
      const wide = [...document.body.querySelectorAll('*')]
          .filter((el) => el.getBoundingClientRect().right > root.clientWidth + 1)
          .filter((el) => ![...el.children].some((c) =>
            c.getBoundingClientRect().right >= el.getBoundingClientRect().right - 0.5))
          .slice(0, 3)
          .map((el) => `${describe(el)} to ${el.getBoundingClientRect().right.toFixed(1)} px`);
      return `page scrolls sideways at ${root.clientWidth} px (${root.scrollWidth} px wide): ` +
          wide.join(', ');
    },

    // Text that runs past the right edge of its own box, where the box does not clip or scroll.
    spills() {
      const found = [];
      for (const el of document.body.querySelectorAll('*')) {
        const style = getComputedStyle(el);
        if (style.overflowX !== 'visible' || style.display === 'inline' || skipText(el)) continue;
        const box = el.getBoundingClientRect();
        const right = box.right - parseFloat(style.borderRightWidth);
        for (const node of el.childNodes) {
          if (node.nodeType !== 3 || !node.data.trim()) continue;
          const range = document.createRange();
          range.selectNodeContents(node);
          const end = Math.max(...[...range.getClientRects()].map((r) => r.right));
          if (end > right + 1) {
            found.push(`${describe(el)}: text "${snippet(el)}" runs ${(end - right).toFixed(1)} px ` +
                `past the right edge of its box at ${innerWidth} px`);
            break;
          }
        }
      }
      return found;
    },

    // Overlapping content, content clipped out of reach and content running out of the bottom
    // of its box, at the present width: [{check, detail}].
    layout() {
      const width = innerWidth;
      const items = contentBoxes();
      const found = [];
      const seen = new Set();
      const once = (key, check, detail) => {
        if (seen.has(key)) return;
        seen.add(key);
        found.push({check, detail});
      };
      const moving = new Map();
      const fixed = new Map();
      const memo = (map, fn, el) => { if (!map.has(el)) map.set(el, fn(el)); return map.get(el); };
      for (const item of items) {
        item.visible = visiblePart(item.kind === 'text' ? item.el : item.el.parentElement, item.box);
        const c = clipped(item);
        if (c) {
          once(`clip ${idOf(item.el)}`, 'clipped', `${named(item.el)} is cut ${c.cut.toFixed(0)} px by ` +
              `${c.by === document.documentElement ? 'the page edge' : describe(c.by)}, which clips and ` +
              `does not scroll, at ${width} px`);
        }
        const s = spill(item);
        if (s) {
          once(`spill ${idOf(s.by)}`, 'spill', `${named(item.el)} runs ${s.by_px.toFixed(0)} px ` +
              `below the bottom of ${describe(s.by)}, which neither grows, clips nor scrolls, at ${width} px`);
        }
      }
      const live = items.filter((i) => !empty(i.visible) &&
          !memo(fixed, fixedLayer, i.el) && !memo(moving, inMotion, i.el));
      live.sort((a, b) => a.visible.top - b.visible.top);
      for (let i = 0; i < live.length; i++) {
        const a = live[i];
        for (let j = i + 1; j < live.length && live[j].visible.top < a.visible.bottom; j++) {
          const b = live[j];
          const o = intersect(a.visible, b.visible);
          if (o.right - o.left <= SLACK || o.bottom - o.top <= SLACK / 2) continue;
          if (overlapIntended(a, b)) continue;
          const [x, y] = idOf(a.el) < idOf(b.el) ? [a, b] : [b, a];
          once(`overlap ${idOf(x.el)} ${idOf(y.el)}`, 'overlap', `${named(x.el)} and ${named(y.el)} ` +
              `overlap by ${(o.right - o.left).toFixed(0)} x ${(o.bottom - o.top).toFixed(0)} px at ${width} px`);
        }
      }
      return found;
    },

    // Every element that takes focus from the keyboard, focused in turn: it must show, not be
    // zero-sized, clipped away, transparent, off the page or under another element.
    focusVisibility(root, note) {
      root = root || document.body;
      const found = [];
      const scrolled = [...document.querySelectorAll('*')].filter((e) => e.scrollTop || e.scrollLeft)
          .map((e) => [e, e.scrollTop, e.scrollLeft]);
      const radios = new Set();
      for (const el of root.querySelectorAll('*')) {
        if (el.tabIndex < 0 || el.closest('[inert]') || el.id === 'zarn-start') continue;
        if (el.matches('input[type="radio"]') && el.name) {
          const group = [...document.querySelectorAll(`input[type="radio"][name="${CSS.escape(el.name)}"]`)];
          const stop = group.find((r) => r.checked) || group[0];
          if (stop !== el || radios.has(el.name)) continue;
          radios.add(el.name);
        }
        el.focus();
        if (document.activeElement !== el) continue;
        settle();
        if (proxyOf(el)) continue;
        const r = el.getBoundingClientRect();
        let v = visiblePart(el.parentElement, rectOf(r));
        v = intersect(v, {left: 0, top: 0, right: innerWidth, bottom: innerHeight});
        let why = null;
        const opacity = opacityOf(el);
        const hidden = (s) => /inset\(\s*50%/.test(s.clipPath) || /rect\(0px,? 0px,? 0px,? 0px\)/.test(s.clip);
        if (r.width < FOCUS_MIN || r.height < FOCUS_MIN) why = `is ${r.width.toFixed(0)} x ${r.height.toFixed(0)} px`;
        else if ([el, ...(function* () { for (let e = el.parentElement; e; e = e.parentElement) yield e; })()]
                 .some((e) => hidden(getComputedStyle(e)))) why = 'is clipped away';
        else if (v.right - v.left < FOCUS_MIN || v.bottom - v.top < FOCUS_MIN) {
          why = r.right <= 0 || r.left >= innerWidth || r.bottom <= 0 || r.top >= innerHeight
            ? 'is off the page' : 'is clipped away by a box around it';
        } else if (opacity < 0.1) why = `has opacity ${opacity.toFixed(2)}`;
        else if (!el.checkVisibility({visibilityProperty: true})) why = 'is not visible';
        else if (!note) {
          // Under another element: no sample point of what shows reaches the element. Only at
          // rest: a state may open a layer over the page (a drawer, a menu), which by design
          // lies over what it covers.
          const xs = [0.5, 0.2, 0.8];
          const hit = xs.some((fx) => xs.some((fy) => {
            const h = document.elementFromPoint(v.left + fx * (v.right - v.left), v.top + fy * (v.bottom - v.top));
            return h && (el.contains(h) || h.contains(el) || (el.labels && [...el.labels].some((l) => l.contains(h))));
          }));
          if (!hit) {
            const h = document.elementFromPoint((v.left + v.right) / 2, (v.top + v.bottom) / 2);
            why = `lies under ${h ? describe(h) : 'another element'}`;
          }
        }
        if (why) found.push(`${named(el)} takes focus but ${why} at ${innerWidth} px${note || ''}`);
      }
      document.activeElement?.blur();
      for (const [e, top, left] of scrolled) { e.scrollTop = top; e.scrollLeft = left; }
      for (const e of document.querySelectorAll('*')) {
        if ((e.scrollTop || e.scrollLeft) && !scrolled.some(([s]) => s === e)) { e.scrollTop = 0; e.scrollLeft = 0; }
      }
      scrollTo(0, 0);
      return found;
    },

    // focusVisibility in every state the document's CSS defines.
    stateFocus() {
      const found = [];
      eachState((el, note) => {
        settle();
        found.push(...window.zarn.focusVisibility(el.parentElement || el, note));
      });
      settle();
      return found;
    },

    // Records what each state of the document's CSS sets in motion.
    stateMotion() {
      eachState(() => { window.zarnMotion.push(...document.getAnimations()); });
      window.zarnMotion.push(...document.getAnimations());
    },

    // Classes the document's CSS defines that no markup and no script of the page uses.
    unusedClasses() {
      const used = new Set();
      for (const el of content('*')) {
        for (const c of el.classList) used.add(c);
      }
      const scripts = scriptText();
      return [...styledClasses].filter((c) => !used.has(c) && !scripts.includes(c)).sort();
    },

    // Classes the markup uses that no selector of the document's CSS names. A class the
    // document's script names is a hook for its behaviour and needs no style.
    unstyledClasses() {
      const scripts = scriptText();
      const out = {doc: new Set(), fixture: new Set()};
      for (const [where, sel] of [['doc', '[data-zarn-doc] *'], ['fixture', '[data-zarn-fixture] *']]) {
        for (const el of document.querySelectorAll(sel)) {
          for (const c of el.classList) {
            if (!styledClasses.has(c) && !new RegExp(`\\b${c.replace(/[-]/g, '\\-')}\\b`).test(scripts)) out[where].add(c);
          }
        }
      }
      return {doc: [...out.doc].sort(), fixture: [...out.fixture].filter((c) => !out.doc.has(c)).sort()};
    },

    fixtureNeeded() {
      const inDoc = new Set();
      for (const el of document.querySelectorAll('[data-zarn-doc] *')) {
        for (const c of el.classList) inDoc.add(c);
      }
      for (const el of document.querySelectorAll('[data-zarn-fixture] *')) {
        for (const c of el.classList) if (!inDoc.has(c)) return true;
      }
      return false;
    },

    // Fixture elements whose tag, not their class, brings in a rule of the document's CSS (a
    // `<p class="eyebrow">` under `.band p`), where the document never shows that tag with those
    // classes: the fixture would then decide what the document's own markup looks like.
    fixtureTags(taught) {
      const found = [];
      for (const el of document.querySelectorAll('[data-zarn-fixture] [class]')) {
        const tag = el.localName;
        if (['span', 'div'].includes(tag)) continue;
        if ([...el.classList].some((c) => (taught[c] || []).includes(tag))) continue;
        const twin = document.createElement(getComputedStyle(el).display.includes('inline') ? 'span' : 'div');
        for (const a of el.attributes) twin.setAttribute(a.name, a.value);
        el.after(twin);
        const extra = [];
        const typed = new RegExp(`(^|[\\s>+~(,])${tag}(?![\\w-])`);
        for (const r of rules) {
          for (const s of r.selectorText.split(',')) {
            if (!typed.test(s.replace(/\[[^\]]*\]/g, ''))) continue;
            try {
              if (el.matches(s) && !twin.matches(s)) extra.push(s.trim());
            } catch (e) { /* a selector this engine cannot match */ }
          }
        }
        twin.remove();
        if (extra.length && !found.some((f) => f.startsWith(`fixture's <${tag} class="${el.className}">`))) {
          found.push(`fixture's <${tag} class="${el.className}"> picks up \`${extra[0]}\` by its tag; ` +
              `the document never shows <${tag}> with these classes`);
        }
      }
      return found;
    },

    // Running animations on the page's clock that last longer than 5 s or without end.
    longAnimations() {
      const out = [];
      for (const a of document.getAnimations()) {
        if (a.timeline !== document.timeline || a.playState !== 'running') continue;
        const t = a.effect.getComputedTiming();
        const total = t.iterations === Infinity ? Infinity : t.delay + t.activeDuration;
        if (total <= 5000) continue;
        const target = a.effect.target;
        out.push({
          name: a.animationName || a.id || 'animation',
          target: target ? describe(target) + (a.effect.pseudoElement || '') : '?',
          length: total === Infinity ? `${t.duration / 1000} s, endless` : `${total / 1000} s`,
        });
      }
      return out;
    },

    // Controls of the document's own markup that say they pause or stop motion.
    pauseControls() {
      const out = [];
      const candidates = document.querySelectorAll('[data-zarn-doc] :is(button, [role="button"], ' +
          '[role="switch"], input[type="checkbox"])');
      for (const el of candidates) {
        const label = [el.getAttribute('aria-label'), el.textContent, el.title,
          ...(el.labels ? [...el.labels].map((l) => l.textContent) : [])].join(' ');
        if (!/pause|stop|motion|animation/i.test(label)) continue;
        const rect = visibleRect(el);
        if (rect) out.push({x: rect.left + rect.width / 2, y: rect.top + rect.height / 2});
      }
      return out;
    },

    // Colour and opacity each element's finite animations end on, by its place in the page.
    animationEnds() {
      const all = [...document.querySelectorAll('*')];
      const targets = new Set();
      for (const a of document.getAnimations()) {
        const t = a.effect.getComputedTiming();
        if (t.iterations === Infinity || a.effect.pseudoElement || !a.effect.target) continue;
        const props = new Set(a.effect.getKeyframes().flatMap((k) => Object.keys(k)));
        if (props.has('color') || props.has('opacity')) targets.add(a.effect.target);
      }
      settle();
      return [...targets].map((el) => {
        const s = getComputedStyle(el);
        return {index: all.indexOf(el), what: describe(el), color: s.color, opacity: s.opacity};
      });
    },

    compareEnds(ends) {
      settle();
      const all = [...document.querySelectorAll('*')];
      const found = [];
      for (const e of ends) {
        const el = all[e.index];
        if (!el) continue;
        const s = getComputedStyle(el);
        if (s.color !== e.color) {
          found.push(`${e.what} "${snippet(el)}" is ${s.color} under reduced motion, where its ` +
              `animation ends on ${e.color}`);
        } else if (Math.abs(Number(s.opacity) - Number(e.opacity)) > 0.01) {
          found.push(`${e.what} "${snippet(el)}" has opacity ${s.opacity} under reduced motion, ` +
              `where its animation ends on ${e.opacity}`);
        }
      }
      return found;
    },

    // Uses every control of the page as a person would, so that the document's scripts run:
    // each button-like control and form control is clicked (twice, so toggles return), and each
    // focusable element gets the keys a widget is expected to handle. Navigation and form
    // submission are kept from leaving the page. Returns the number of controls used.
    interact() {
      const stop = (e) => e.preventDefault();
      addEventListener('submit', stop, true);
      const links = (e) => { if (e.target.closest && e.target.closest('a[href]')) e.preventDefault(); };
      addEventListener('click', links, true);
      let n = 0;
      try {
        const controls = [...document.querySelectorAll('button, [role="button"], [role="tab"], ' +
            '[role="switch"], [role="checkbox"], [role="radio"], [role="menuitem"], summary, ' +
            'input[type="checkbox"], input[type="radio"], [aria-expanded], [aria-pressed], a[href]')]
            .filter((el) => !el.closest('[inert]'));
        for (const el of controls) {
          for (let i = 0; i < 2; i++) el.click();
          n++;
        }
        for (const el of document.querySelectorAll('[tabindex], a[href], button, input, select, textarea, summary')) {
          if (el.tabIndex < 0) continue;
          el.focus();
          for (const key of ['ArrowRight', 'ArrowLeft', 'ArrowDown', 'ArrowUp', 'Home', 'End', 'Escape']) {
            el.dispatchEvent(new KeyboardEvent('keydown', {key, code: key, bubbles: true, cancelable: true}));
            el.dispatchEvent(new KeyboardEvent('keyup', {key, code: key, bubbles: true, cancelable: true}));
          }
          n++;
        }
        document.activeElement?.blur();
      } finally {
        removeEventListener('submit', stop, true);
        removeEventListener('click', links, true);
      }
      return n;
    },

    // Everything the page has animated since it was loaded (window.zarnMotion, recorded from the
    // head of the page) and animates now, that moves, scales or blurs: [{what, how}]. Under
    // reduced motion a change may fade or come at once; any movement, however short, is motion.
    motionSeen() {
      const all = [...(window.zarnMotion || []), ...document.getAnimations()];
      const out = new Map();
      const MOVING = /^(transform|translate|scale|rotate|top|right|bottom|left|inset.*|margin.*|width|height|min-width|min-height|max-width|max-height|grid-template-(rows|columns)|offset.*|background-position.*|mask-position|-webkit-mask-position|mask-size|clip-path|letter-spacing|word-spacing)$/;
      const camel = (p) => p.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
      for (const a of all) {
        const effect = a.effect;
        if (!effect || !effect.target) continue;
        const t = effect.getComputedTiming();
        const scrolled = a.timeline && a.timeline !== document.timeline;
        // A duration of a few milliseconds is the usual way of stopping motion while keeping
        // animation events: the change shows at once. Scrolling drives the others the whole way.
        if (!scrolled && !(t.duration > 10)) continue;
        let frames;
        try { frames = effect.getKeyframes(); } catch (e) { continue; }
        const props = new Set();
        for (const k of frames) {
          for (const [p, v] of Object.entries(k)) {
            const name = camel(p);
            if (['offset', 'easing', 'composite', 'computed-offset'].includes(name)) continue;
            if (MOVING.test(name) || (/filter$/.test(name) && /blur\(/.test(String(v)))) props.add(name);
          }
        }
        if (a instanceof CSSTransition && MOVING.test(a.transitionProperty)) props.add(a.transitionProperty);
        if (!props.size) continue;
        // A transition between equal values moves nothing.
        if (a instanceof CSSTransition && frames.length >= 2) {
          const p = Object.keys(frames[0]).find((k) => !['offset', 'easing', 'composite', 'computedOffset'].includes(k));
          if (p && frames[0][p] === frames[frames.length - 1][p]) continue;
        }
        const target = describe(effect.target) + (effect.pseudoElement || '');
        const kind = a instanceof CSSTransition ? `transition of ${[...props].join(', ')}`
          : `animation ${a.animationName || a.id || ''} of ${[...props].join(', ')}`;
        const key = `${target} ${kind}`;
        if (!out.has(key)) {
          out.set(key, {what: target, how: `${kind} (${scrolled ? 'driven by scrolling'
            : `${Math.round(t.duration)} ms`})`});
        }
      }
      // Smooth scrolling moves the whole page.
      for (const el of [document.documentElement, ...document.body.querySelectorAll('*')]) {
        if (getComputedStyle(el).scrollBehavior === 'smooth') {
          out.set(`${describe(el)} smooth`, {what: describe(el), how: 'scroll-behavior: smooth'});
        }
      }
      return [...out.values()];
    },

    // Focus for each element that takes it (with a keyboard's focus-visible), so that what
    // focus sets in motion is recorded.
    focusEach() {
      for (const el of document.body.querySelectorAll('*')) {
        if (el.tabIndex < 0 || el.closest('[inert]')) continue;
        el.focus();
        document.getAnimations();
      }
      document.activeElement?.blur();
    },

    // Elements wholly in view (or covering the whole view), with how visible each is: opacity
    // down its ancestors, clip-path, transform and filter. By place in the page.
    inView() {
      const all = [...document.querySelectorAll('[data-zarn-doc] *, [data-zarn-fixture] *')];
      const out = [];
      for (let i = 0; i < all.length; i++) {
        const el = all[i];
        const r = el.getBoundingClientRect();
        if (r.width < 4 || r.height < 4) continue;
        const whole = r.top >= -1 && r.bottom <= innerHeight + 1;
        const covers = r.top <= 0 && r.bottom >= innerHeight;
        if (!whole && !covers) continue;
        const s = getComputedStyle(el);
        out.push({index: i, opacity: Number(s.opacity), clip: s.clipPath, transform: s.transform,
          translate: s.translate, filter: s.filter, visibility: s.visibility, what: named(el),
          scrolled: el.getAnimations().some((a) => a.timeline && a.timeline !== document.timeline)});
      }
      return out;
    },

    // The same, with every animation ended, for the elements given.
    stateOf(indices) {
      const all = [...document.querySelectorAll('[data-zarn-doc] *, [data-zarn-fixture] *')];
      return indices.map((i) => {
        const s = getComputedStyle(all[i]);
        return {index: i, opacity: Number(s.opacity), clip: s.clipPath, transform: s.transform,
          translate: s.translate, filter: s.filter, visibility: s.visibility, what: named(all[i])};
      });
    },

    // Scroll-driven animations whose element is in view at the present scroll position and that
    // stand between their two ends, or before their start showing a look the element does not
    // have without them: at the real end of the page, every state a scroll-driven animation
    // leads to must have been reached. An animation that returns to where it began (a highlight
    // at the middle of its range) is shown by intent in between.
    scrollStates() {
      const found = [];
      const animations = document.getAnimations().filter((a) => a.timeline && a.timeline !== document.timeline);
      const camel = (p) => p.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
      for (const a of animations) {
        const effect = a.effect;
        const el = effect && effect.target;
        if (!el) continue;
        const r = el.getBoundingClientRect();
        if (r.bottom <= 0 || r.top >= innerHeight || r.width < 1 || r.height < 1) continue;
        const frames = effect.getKeyframes();
        const props = [...new Set(frames.flatMap((k) => Object.keys(k)))].filter((k) =>
          !['offset', 'easing', 'composite', 'computedOffset'].includes(k));
        const first = frames[0];
        const last = frames[frames.length - 1];
        if (frames.length > 1 && props.every((p) => first[p] === last[p] && first[p] !== undefined)) continue;
        const t = effect.getComputedTiming();
        const what = describe(el) + (effect.pseudoElement || '');
        if (t.progress !== null && t.progress > 0.01 && t.progress < 0.99) {
          found.push(`${what}: ${a.animationName || 'animation'} stands at ${Math.round(t.progress * 100)}% at the real end of the page`);
          continue;
        }
        if (t.progress === null || t.progress <= 0.01) {
          const now = getComputedStyle(el, effect.pseudoElement || null);
          const values = props.map((p) => now.getPropertyValue(camel(p)));
          el.setAttribute('data-zarn-base', '');
          const off = document.createElement('style');
          off.textContent = `[data-zarn-base], [data-zarn-base]::before, [data-zarn-base]::after { animation: none !important; }`;
          document.head.append(off);
          const base = getComputedStyle(el, effect.pseudoElement || null);
          const differs = props.filter((p, i) => base.getPropertyValue(camel(p)) !== values[i]);
          off.remove();
          el.removeAttribute('data-zarn-base');
          if (differs.length) {
            found.push(`${what}: ${a.animationName || 'animation'} has not started at the real end of the ` +
                `page, so it keeps its starting ${differs.map(camel).join(', ')}`);
          }
        }
      }
      return found;
    },

    // Controls whose boundary and state indicator must reach 3:1 (checkbox, radio, switch,
    // slider, fields, and buttons or tabs that carry a pressed or selected state).
    controls() {
      const out = [];
      const pick = (el) => {
        if (el.closest(':disabled, [aria-disabled="true"], [inert], [aria-hidden="true"]')) return null;
        if (el.matches('input[type="checkbox"], input[type="radio"], [role="switch"], [role="checkbox"], [role="radio"]')) return 'check';
        if (el.matches('input[type="range"], [role="slider"]')) return 'range';
        if (el.matches('select, textarea, input:not([type]), input[type="text"], input[type="email"], input[type="search"], ' +
            'input[type="tel"], input[type="url"], input[type="password"], input[type="number"], input[type="date"], ' +
            'input[type="time"], input[type="datetime-local"], input[type="month"], input[type="week"]')) return 'field';
        if (el.matches('[aria-pressed], [role="tab"], [role="option"][aria-selected]')) return 'toggle';
        return null;
      };
      for (const el of content('*')) {
        let kind = pick(el);
        if (!kind) continue;
        // A control that carries its own words (a segmented option, a text switch) is
        // identified by them: only its state needs an indicator. So is one drawn by its label.
        if (kind === 'check' && el.textContent.trim()) kind = 'toggle';
        const proxy = proxyOf(el);
        if (proxy) kind = 'toggle';
        const rect = visibleRect(proxy || el);
        if (!rect) continue;
        const label = [el.getAttribute('aria-label'), el.textContent, el.title,
          ...(el.labels ? [...el.labels].map((l) => l.textContent) : [])].join(' ');
        out.push({id: idOf(el), kind, rect: rectOf(rect), clip: clipAround(rect, 8), what: named(el),
          pause: /pause|stop|motion|animation/i.test(label)});
      }
      return out;
    },

    // The words that go with a control: its own, its label's and its row's, generated content
    // included (a state word drawn by `content`).
    stateWords(id) {
      const el = elements[id];
      const roots = new Set([el, el.parentElement, ...(el.labels || [])]);
      const words = [];
      for (const root of roots) {
        if (!root) continue;
        words.push(root.innerText || '');
        for (const e of [root, ...root.querySelectorAll('*')]) {
          for (const pseudo of ['::before', '::after']) {
            const c = getComputedStyle(e, pseudo).content;
            if (c && c !== 'none' && c !== 'normal' && c !== '""') words.push(c);
          }
        }
      }
      return words.join(' | ');
    },

    // Puts a control in its other state; returns a token for restoring it, or null when there is
    // none. A click comes first, as a person would; an ARIA state no script flips is flipped
    // directly, as the document's own code is expected to.
    flip(id) {
      const el = elements[id];
      const state = () => [el.checked, el.value, el.getAttribute('aria-pressed'),
        el.getAttribute('aria-selected'), el.getAttribute('aria-checked')].join();
      const before = state();
      const words = window.zarn.stateWords(id);
      // A radio button's group changes with it.
      const group = el.matches('input[type="radio"]') && el.name
        ? [...document.querySelectorAll(`input[type="radio"][name="${CSS.escape(el.name)}"]`)] : [el];
      // A click runs the page's own handlers, which may change other elements too (a tab set
      // selects a tab, hides a panel and moves focus): every attribute of the page is put back.
      const saved = {checked: group.map((r) => [r, r.checked]), value: el.value,
        attrs: [...document.body.querySelectorAll('*')].map((e) =>
          [e, [...e.attributes].map((a) => [a.name, a.value])]),
        active: document.activeElement};
      const fire = () => {
        el.dispatchEvent(new Event('input', {bubbles: true}));
        el.dispatchEvent(new Event('change', {bubbles: true}));
      };
      if (el.matches('input[type="range"]')) {
        const min = Number(el.min || 0);
        const max = Number(el.max || 100);
        el.value = Math.abs(Number(el.value) - min) > Math.abs(Number(el.value) - max) ? min : max;
        fire();
      } else if (el.matches('input[type="checkbox"], input[type="radio"]')) {
        el.checked = !el.checked;
        fire();
      } else {
        el.click();
        if (state() === before) {
          for (const a of ['aria-pressed', 'aria-selected', 'aria-checked']) {
            const v = el.getAttribute(a);
            if (v === 'true') el.setAttribute(a, 'false');
            else if (v === 'false') el.setAttribute(a, 'true');
          }
        }
      }
      settle();
      if (state() === before) return null;
      window.zarn.flipped = {id, saved};
      return {worded: window.zarn.stateWords(id) !== words};
    },

    unflip() {
      const {id, saved} = window.zarn.flipped;
      const el = elements[id];
      if (el.matches('input')) {
        for (const [r, checked] of saved.checked) r.checked = checked;
        el.value = saved.value;
      }
      for (const [e, attrs] of saved.attrs) {
        const keep = new Set(attrs.map(([name]) => name));
        for (const a of [...e.attributes]) if (!keep.has(a.name)) e.removeAttribute(a.name);
        for (const [name, value] of attrs) if (e.getAttribute(name) !== value) e.setAttribute(name, value);
      }
      if (document.activeElement !== saved.active) {
        document.activeElement?.blur();
        if (saved.active && saved.active !== document.body) saved.active.focus({preventScroll: true});
      }
      settle();
    },

    // A disabled copy of each kind of button the page styles on hover or press, beside the
    // original: a document that teaches a disabled state is held to it for every button it draws.
    disabledTwins() {
      const kinds = new Set();
      const styled = rules.filter((r) => /:(hover|active)/.test(r.selectorText))
          .map((r) => r.selectorText.split(',').map((p) => p.replace(/:(hover|active).*$/, '').trim() || '*'));
      for (const el of content('button, input[type="submit"], input[type="button"]')) {
        if (el.disabled || el.closest('[aria-hidden="true"]')) continue;
        const kind = `${el.localName}.${[...el.classList].sort().join('.')}`;
        if (kinds.has(kind)) continue;
        if (!styled.some((parts) => parts.some((p) => { try { return el.matches(p); } catch (e) { return false; } }))) continue;
        kinds.add(kind);
        const twin = el.cloneNode(true);
        twin.disabled = true;
        twin.removeAttribute('id');
        twin.setAttribute('data-zarn-twin', '');
        el.after(twin);
      }
      settle();
    },

    // Disabled controls, for hovering and pressing.
    disabledControls() {
      const out = [];
      for (const el of content(':disabled, [aria-disabled="true"]')) {
        if (!el.matches(CONTROL) && !el.matches(':disabled')) continue;
        if (el.matches('fieldset')) continue;
        const rect = visibleRect(el);
        if (!rect) continue;
        out.push({id: idOf(el), x: rect.left + rect.width / 2, y: rect.top + rect.height / 2,
          what: named(el) + (el.hasAttribute('data-zarn-twin') ? ' (a disabled copy)' : '')});
      }
      return out;
    },
    lookNow(id) { return looks(elements[id]); },
    lookDiff(id, before) {
      const el = elements[id];
      const all = [el, ...el.querySelectorAll('*')];
      return lookChanges(before, looks(el)).map((c) =>
        `${c.index ? describe(all[c.index]) + ' ' : ''}${c.prop} ${c.from} -> ${c.to}`);
    },
  };
}
