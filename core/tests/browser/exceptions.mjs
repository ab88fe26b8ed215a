// Findings the check must not report, per skill and check, each with its reason. A finding is
// skipped when its text contains `match`. Documents carry no markers for the check: every
// exception lives here.
const busy = 'a busy indicator shows work in progress for as long as it lasts: its motion is ' +
    'essential, so it has no pause control (it still stops under reduced motion)';
const decorativeNumeral = 'the chapter numeral is aria-hidden decoration behind the real heading; ' +
    'decoration has no contrast minimum';

export const EXCEPTIONS = {
  'animation-systems': {pause: [{match: 'spin on span.spinner', reason: busy}]},
  'beam-glow-states': {pause: [{match: 'orbit', reason: busy}]},
  'css-border-gradient': {pause: [{match: 'gb-turn on article.gb-mask.gb-live', reason: busy}]},
  'editorial-portfolio-chapters': {
    axe: [{match: 'color-contrast .chapter__no', reason: decorativeNumeral}],
    contrast: [{match: 'p.chapter__no', reason: decorativeNumeral}],
  },
};
