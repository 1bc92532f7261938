(function () {
  // Maps the platform font families the service's pages ask for onto Windows fonts. The text starts with the
  // function itself (no leading comment) so that the host can evaluate it as a statement or as an expression.
  'use strict';
  var STYLE_ID = 'nimbo-win-font-fix';
  var FAMILIES = [
    '-apple-system',
    'BlinkMacSystemFont',
    'SF Pro Text',
    'SF Pro Display',
    'SF Pro',
    'SFNS Text',
    'SFNSDisplay',
    '.SF NS Text',
    '.SF NS Display',
    'Helvetica Neue'
  ];
  var css = '';
  for (var i = 0; i < FAMILIES.length; i++) {
    css += '@font-face{font-family:"' + FAMILIES[i] + '";src:local("Segoe UI"),local("Arial");}';
  }
  css += '@font-face{font-family:"Apple Color Emoji";src:local("Segoe UI Emoji"),local("Segoe UI Symbol");}';
  css += 'html,body,p,span,div,li,td,th,input,textarea,[contenteditable],.ck-content,.ProseMirror' +
    '{font-family:"Segoe UI","Helvetica Neue",Arial,sans-serif !important;}';

  function inject() {
    var el = document.getElementById(STYLE_ID);
    if (!el) {
      // At document start there may be no element at all yet; the DOMContentLoaded run below catches up.
      var parent = document.head || document.documentElement;
      if (!parent) return;
      el = document.createElement('style');
      el.id = STYLE_ID;
      parent.appendChild(el);
    }
    // This sheet is not watched by any observer, so it is simply rewritten on every run.
    el.textContent = css;
  }

  inject();
  if (!window.__nimboWinFontFix) {
    window.__nimboWinFontFix = true;
    document.addEventListener('DOMContentLoaded', inject);
  }
})()
