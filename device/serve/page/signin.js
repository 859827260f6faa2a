"use strict";
// The sign-in page's script. The address `serve` prints carries the run's key in its fragment
// (/signin#key=…), which the browser never sends in any request, so the key reaches no server but
// through this script. It is kept in this origin's own storage (origins differ by port, so no
// other server on 127.0.0.1 can read it): localStorage, so every tab and reload of this address
// stays signed in for as long as the server runs; a later run's key replaces it. The key then
// leaves the address bar and the history, and the phone's page opens.

function takeKey() {
  const given = /^#key=([^&]+)$/.exec(location.hash);
  if (!given) return;
  localStorage.setItem("tandrel-key", given[1]);
  history.replaceState(null, "", location.pathname);
  // Nothing of the sign-in page shows on the way.
  document.documentElement.hidden = true;
  location.replace("/");
}
takeKey();
// The printed address pasted into a tab already showing this page (where the bare address led)
// differs from it only by its fragment, so the browser loads nothing: the key is taken then.
addEventListener("hashchange", takeKey);
