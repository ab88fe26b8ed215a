// The seven brand roles and the palettes every page is rendered with: a light one, a dark one,
// and one whose action colour is light, so that text on the action colour is dark.
export const ROLES = ['action', 'support', 'background', 'surface', 'text', 'muted', 'on-action'];

export const PALETTES = [
  {name: 'light', colors: {
    'action': '#2451d6', 'on-action': '#ffffff', 'surface': '#ffffff', 'background': '#f7f5f0',
    'text': '#1b1d22', 'muted': '#5c6270', 'support': '#0f7a5a'}},
  {name: 'dark', colors: {
    'action': '#3d6be0', 'on-action': '#ffffff', 'surface': '#1e2229', 'background': '#14161b',
    'text': '#e9e7e1', 'muted': '#a1a7b3', 'support': '#3fbf95'}},
  {name: 'bright-action', colors: {
    'action': '#ffc94a', 'on-action': '#1b1d22', 'surface': '#172338', 'background': '#0f1a2b',
    'text': '#f2f0ea', 'muted': '#9aa7ba', 'support': '#7dd3c0'}},
];
