// A font's name as people know it: "DancingScript-Regular" is "Dancing Script",
// "ABCDEF+LMRoman12-Regular" is "Latin Modern Roman 12".
'use strict';

const FontNames = (() => {
  const STYLE = /(PSMT|MT)$/;   // the makers' marks on a name without a style part
  const SHORT = { LM: 'Latin Modern', CM: 'Computer Modern' };   // the TeX families' own shorthand

  function family(name) {
    if (!name) return name;
    let base = String(name).replace(/^[A-Z]{6}\+/, '');
    if (base.includes('-')) base = base.slice(0, base.indexOf('-'));
    else base = base.replace(STYLE, '') || base;
    const words = base.replace(/([a-z])([A-Z])/g, '$1 $2').replace(/([A-Za-z])(\d)/g, '$1 $2').replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2').split(' ');
    if (SHORT[words[0]]) words[0] = SHORT[words[0]];
    return words.join(' ').trim();
  }

  return { family };
})();
