// The part of the check that runs inside the page: check.mjs injects this function's source
// and calls what it installs as window.zarn. It must not refer to anything outside itself.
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
    const t = el.textContent.trim().replace(/\s+/g, ' ');
    return t.length > 30 ? `${t.slice(0, 30)}…` : t;
  };

  // Relative luminance and contrast ratio of 8-bit sRGB colours.
  const channel = (v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
  const luminance = (r, g, b) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  const ratio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);

  // A computed colour as [r, g, b, alpha] in 0..255 and 0..1, or null for a form not handled.
  const parseColor = (text) => {
    let m = text.match(/^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/);
    if (m) return [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]];
    m = text.match(/^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/);
    if (m) return [m[1] * 255, m[2] * 255, m[3] * 255, m[4] === undefined ? 1 : +m[4]];
    return null;
  };

  async function decode(base64) {
    const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d', {willReadFrequently: true});
    g.drawImage(bitmap, 0, 0);
    return g.getImageData(0, 0, bitmap.width, bitmap.height);
  }

  const rules = (() => {
    const out = [];
    const walk = (list) => {
      for (const r of list) {
        if (r.selectorText !== undefined) out.push(r);
        if (r.cssRules) walk(r.cssRules);
      }
    };
    for (const sheet of document.styleSheets) walk(sheet.cssRules);
    return out;
  })();

  const visibleRect = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return null;
    if (r.right <= 0 || r.bottom <= 0 || r.left >= innerWidth || r.top >= innerHeight) return null;
    return r;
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

  // The contrast of each piece of text inside `clip`, from a screenshot with the text and one
  // without: the most strongly painted pixel gives the text's colour, the pixels behind its
  // glyphs (behind its whole boxes when nothing of it shows) give its background, and the worst
  // twentieth of those decides.
  async function textContrast(pair, target, state) {
    const painted = await decode(pair.painted);
    const bare = await decode(pair.bare);
    const clip = target ? target.clip : {x: 0, y: 0, width: painted.width, height: painted.height};
    const root = target ? elements[target.id] : document.body;
    const found = [];
    const all = [root, ...root.querySelectorAll('*')];
    for (const el of all) {
      const texts = [...el.childNodes].filter((n) => n.nodeType === 3 && n.data.trim());
      if (!texts.length || ['SCRIPT', 'STYLE', 'TITLE'].includes(el.tagName)) continue;
      const rects = [];
      for (const node of texts) {
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const r of range.getClientRects()) if (r.width * r.height >= 20) rects.push(r);
      }
      if (!rects.length || skipText(el)) continue;
      let best = -1;
      let color = null;
      const behind = [];
      const boxes = [];
      for (const r of rects) {
        const x0 = Math.max(Math.floor(r.left), clip.x);
        const y0 = Math.max(Math.floor(r.top), clip.y);
        const x1 = Math.min(Math.ceil(r.right), clip.x + clip.width);
        const y1 = Math.min(Math.ceil(r.bottom), clip.y + clip.height);
        for (let y = y0; y < y1; y++) {
          for (let x = x0; x < x1; x++) {
            const i = ((y - clip.y) * painted.width + (x - clip.x)) * 4;
            const p = painted.data;
            const b = bare.data;
            const diff = Math.abs(p[i] - b[i]) + Math.abs(p[i + 1] - b[i + 1]) +
                Math.abs(p[i + 2] - b[i + 2]);
            if (diff > best) { best = diff; color = [p[i], p[i + 1], p[i + 2]]; }
            const under = [b[i], b[i + 1], b[i + 2]];
            boxes.push(under);
            if (diff > 30) behind.push(under);
          }
        }
      }
      if (!boxes.length) continue;
      // The text's own colour, faded by its alpha and its ancestors' opacity over each pixel
      // behind it; the most strongly painted pixel stands in for a colour form not parsed.
      const own = parseColor(getComputedStyle(el).color);
      let alpha = own ? own[3] : 1;
      for (let e = el; e; e = e.parentElement) alpha *= Number(getComputedStyle(e).opacity);
      const pixels = behind.length ? behind : boxes;
      const ratios = pixels.map(([r, g, b]) => {
        const fg = own ? [0, 1, 2].map((k) => alpha * own[k] + (1 - alpha) * [r, g, b][k]) : color;
        return ratio(luminance(r, g, b), luminance(...fg));
      }).sort((a, b) => a - b);
      const worst = ratios[Math.floor(ratios.length / 20)];
      const style = getComputedStyle(el);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      const need = large ? 3 : 4.5;
      if (worst < need - 0.05) {
        found.push(`${state} ${describe(el)}: text contrast ${worst.toFixed(2)} (needs ${need}) ` +
            `"${snippet(el)}"`);
      }
    }
    return found;
  }

  const hideStyle = document.createElement('style');
  hideStyle.textContent = `*, *::before, *::after, *::placeholder, *::marker {
    color: transparent !important; -webkit-text-fill-color: transparent !important;
    text-shadow: none !important; text-decoration-color: transparent !important;
    caret-color: transparent !important; transition: none !important; }`;

  let rest = null;

  window.zarn = {
    usePalette(css) {
      document.getElementById('zarn-palette').textContent = css;
    },

    // Tab from the top of the page again.
    toStart() {
      document.getElementById('zarn-start').focus();
    },

    // Brings the page to rest: finite animations and transitions end (scroll-driven ones too,
    // moved to the document's clock), endless ones stop at their start.
    settle() {
      for (const a of document.getAnimations()) {
        try {
          if (a.timeline !== document.timeline) a.timeline = document.timeline;
          const t = a.effect.getComputedTiming();
          if (t.iterations === Infinity) {
            a.pause();
            a.currentTime = 0;
          } else {
            a.finish();
          }
        } catch (e) { /* an animation that cannot be moved stays where it is */ }
      }
    },

    async axe() {
      const result = await window.axe.run(document, {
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

    hideText(on) {
      if (on) document.head.append(hideStyle); else hideStyle.remove();
    },

    textContrast,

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
            out.push({id: idOf(el), x, y, clip: clipAround(rect, 4)});
          }
        }
      }
      return out;
    },

    async keepRest(png) { rest = await decode(png); },

    focusTarget() {
      const el = document.activeElement;
      if (!el || el === document.body || el === document.documentElement) return null;
      const rect = visibleRect(el);
      const id = idOf(el);
      if (!rect || scrollY !== 0 || scrollX !== 0) return {id, clip: null};
      return {id, clip: clipAround(rect, 12)};
    },

    // The focused element's text, and its indicator: the pixels that changed from the unfocused
    // page must reach 3:1 against what was there over at least half of a 1 px ring around the element.
    async focusChecks(pair, target) {
      if (!target.clip) return [];
      const el = elements[target.id];
      const found = await textContrast(pair, target, 'focus');
      const focused = await decode(pair.painted);
      const {x: cx, y: cy, width, height} = target.clip;
      let strong = 0;
      let best = 1;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          const j = ((y + cy) * rest.width + (x + cx)) * 4;
          const f = focused.data;
          const r = rest.data;
          if (f[i] === r[j] && f[i + 1] === r[j + 1] && f[i + 2] === r[j + 2]) continue;
          const c = ratio(luminance(f[i], f[i + 1], f[i + 2]), luminance(r[j], r[j + 1], r[j + 2]));
          if (c >= 3) strong++;
          best = Math.max(best, c);
        }
      }
      const rect = el.getBoundingClientRect();
      const need = Math.round(0.5 * 2 * (rect.width + rect.height));
      if (strong < need) {
        found.push(`focus ${describe(el)}: indicator has ${strong} px at 3:1 against the ` +
            `unfocused page (needs ${need}); its strongest pixel is ${best.toFixed(2)}:1`);
      }
      return found;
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

    // Classes the document's CSS defines that no markup and no script of the page uses.
    unusedClasses() {
      const defined = new Set();
      for (const r of rules) {
        const selector = r.selectorText.replace(/\[[^\]]*\]/g, '').replace(/"[^"]*"|'[^']*'/g, '');
        for (const m of selector.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) defined.add(m[1]);
      }
      const used = new Set();
      for (const el of document.querySelectorAll('[data-zarn-doc] *, [data-zarn-fixture] *')) {
        for (const c of el.classList) used.add(c);
      }
      const scripts = [...document.scripts].map((s) => s.textContent).join('\n');
      return [...defined].filter((c) => !used.has(c) && !scripts.includes(c)).sort();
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
      window.zarn.settle();
      return [...targets].map((el) => {
        const s = getComputedStyle(el);
        return {index: all.indexOf(el), what: describe(el), color: s.color, opacity: s.opacity};
      });
    },

    compareEnds(ends) {
      window.zarn.settle();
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
  };
}
