"use strict";
// The page of `tandrel-device serve`: the phone (a host app's text field and the keyboard), the
// home screen's widgets, the pasteboard, the store and the keyboard's settings. Everything the
// device changes reaches the page as server-sent events; the page asks for fresh data then.

const $ = id => document.getElementById(id);
// The widget's families, as the device names them.
const families = document.querySelector('meta[name="tandrel-families"]').content.split(" ");
// createdAt in the store counts seconds from 2001-01-01 UTC.
const referenceDateMs = Date.UTC(2001, 0, 1);

// --- The first visit's guide, put away for good by its button.

const guideSeen = "tandrel-guide-seen";
if (!localStorage.getItem(guideSeen)) $("guide").hidden = false;
$("closeGuide").addEventListener("click", () => {
  localStorage.setItem(guideSeen, "1");
  $("guide").hidden = true;
});

// --- Status line: the last error, cleared after a while; nothing waits on it.

let statusTimer = 0;
function say(text, kind = "error") {
  const line = $("status");
  line.textContent = text;
  line.className = kind;
  clearTimeout(statusTimer);
  if (text) statusTimer = setTimeout(() => { line.textContent = ""; }, 10000);
}

// --- The run's key, which the sign-in page kept in this origin's storage (signin.js). The page
// itself holds nothing of the owner's: every request sends the key as a header (no cookie carries
// it, as a cookie would reach every server on 127.0.0.1), and without it, or with another run's
// that the device refuses, the sign-in page says how to get in.

const keyName = "tandrel-key";
const token = localStorage.getItem(keyName);
let leaving = false;
function signInAgain(refused) {
  if (leaving) return;
  leaving = true;
  // Only the key this page was refused with: another tab may have kept a newer one meanwhile.
  if (refused && localStorage.getItem(keyName) === token) localStorage.removeItem(keyName);
  document.documentElement.hidden = true;
  location.replace(refused ? "/signin?refused=1" : "/signin");
}
if (!token) signInAgain(false);

// A read the device is too busy for (the widget drawing for another page) is asked again when the
// device says to come back, a few times, so a page's own burst of widget pictures all arrive.
const busyRetries = 3;

async function keyedFetch(path, options = {}) {
  if (!token) throw new Error("not signed in");
  const headers = {...options.headers, "X-Tandrel-Token": token};
  const reads = !options.method || options.method === "GET";
  for (let attempt = 0; ; ++attempt) {
    const response = await fetch(path, {...options, headers});
    if (response.status === 401) signInAgain(true);
    const after = Number(response.headers.get("Retry-After"));
    if (response.status !== 503 || !reads || attempt === busyRetries || !(after >= 0)) {
      return response;
    }
    await new Promise(resume => setTimeout(resume, Math.min(after, 5) * 1000));
  }
}

// --- Requests. A failed request says why in the status line and answers null.

async function request(path, options, what) {
  try {
    const response = await keyedFetch(path, options);
    const body = await response.json().catch(() => null);
    if (!response.ok) {
      say(what + ": " + (body && body.error ? body.error : "HTTP " + response.status));
      return null;
    }
    return body;
  } catch (error) {
    say(what + ": the device does not answer (" + error.message + ")");
    return null;
  }
}

function post(path, body, what = path) {
  return request(path, {method: "POST", body: JSON.stringify(body),
                        headers: {"Content-Type": "application/json"}},
                 what);
}

function getJson(path, what = path) {
  return request(path, {cache: "no-store"}, what);
}

// --- Pictures: an <img> cannot send the key, so each is fetched and shown from memory. For each
// picture the latest one asked for wins, and the one it replaces is let go, so the page holds only
// what it shows however often the pictures change.

async function pictureURL(path) {
  try {
    const response = await keyedFetch(path, {cache: "no-store"});
    return response.ok ? URL.createObjectURL(await response.blob()) : null;
  } catch {
    return null;
  }
}

const picturesAsked = new WeakMap();
// Answers whether the picture came (an older one overtaken by a newer counts as come).
async function showPicture(img, path) {
  const asked = (picturesAsked.get(img) || 0) + 1;
  picturesAsked.set(img, asked);
  const url = await pictureURL(path);
  if (picturesAsked.get(img) !== asked) {
    if (url) URL.revokeObjectURL(url);
    return true;
  }
  if (!url) return false;
  const shown = img.getAttribute("src");
  img.src = url;
  img.dataset.source = path;
  if (shown && shown.startsWith("blob:")) URL.revokeObjectURL(shown);
  return true;
}

// --- The keyboard: pointer events become touches, sent in order through one chain.

const keyboard = $("keyboard");
let keyboardWidth = 390;  // in points, from the latest picture
let chain = Promise.resolve();
function enqueue(job) {
  chain = chain.then(job).catch(() => {});
  return chain;
}

// At most one move waits to be sent; a newer position replaces its coordinates, so the last
// position before the finger lifts is always the one sent.
let waitingMove = null;
function sendTouch(phase, point) {
  if (phase === "moved") {
    if (waitingMove) {
      waitingMove.x = point.x;
      waitingMove.y = point.y;
      return;
    }
    waitingMove = {x: point.x, y: point.y};
    enqueue(() => {
      const move = waitingMove;
      waitingMove = null;
      return post("/api/touch", {phase: "moved", x: move.x, y: move.y}, "touch");
    });
    return;
  }
  enqueue(() => post("/api/touch", {phase, x: point.x, y: point.y}, "touch"));
}

function pointOf(event) {
  const box = keyboard.getBoundingClientRect();
  const ratio = keyboardWidth / box.width;
  return {x: (event.clientX - box.left) * ratio, y: (event.clientY - box.top) * ratio};
}

function onPointer(phase) {
  return event => {
    event.preventDefault();
    if (phase === "began") {
      keyboard.setPointerCapture(event.pointerId);
    } else if (!keyboard.hasPointerCapture(event.pointerId)) {
      return;
    }
    sendTouch(phase, pointOf(event));
  };
}
keyboard.addEventListener("pointerdown", onPointer("began"));
keyboard.addEventListener("pointermove", onPointer("moved"));
keyboard.addEventListener("pointerup", onPointer("ended"));
keyboard.addEventListener("pointercancel", onPointer("cancelled"));
keyboard.addEventListener("contextmenu", event => event.preventDefault());

// --- The keyboard's state: shown, full access, appearance, the field's type.

const typeNames = Array.from($("fieldType").options).map(option => option.value);
let shown = true;

function showState(state) {
  if (!state) return;
  shown = state.shown;
  keyboard.hidden = !shown;
  keyLayer.hidden = !shown;
  $("keyboardHidden").hidden = shown;
  $("toggleShown").textContent = shown ? "Dismiss keyboard" : "Show keyboard";
  $("fullAccess").checked = state.fullAccess;
  const dark = state.appearance === "dark";
  if ($("dark").checked !== dark || $("phone").classList.contains("dark") !== dark) {
    $("dark").checked = dark;
    $("phone").classList.toggle("dark", dark);
    $("home").classList.toggle("dark", dark);
    // The widgets are drawn in the keyboard's appearance.
    loadWidgets(families);
  }
  // "none", or the type's raw number (the options list the known types in raw order).
  const type = state.fieldType;
  $("fieldType").value = type === "none" ? "none" : (typeNames[Number(type) + 1] || "none");
}

function configure(change, what) {
  return enqueue(() => post("/api/keyboard", change, what).then(showState));
}

$("toggleShown").addEventListener("click", () => configure({shown: !shown}, "keyboard"));
$("fullAccess").addEventListener("change", event =>
  configure({fullAccess: event.target.checked}, "full access"));
$("dark").addEventListener("change", event =>
  configure({appearance: event.target.checked ? "dark" : "light"}, "appearance"));
$("fieldType").addEventListener("change", event =>
  configure({fieldType: event.target.value}, "keyboard type"));
$("restart").addEventListener("click", () => configure({}, "restart"));

// --- The host app's text field: the device's field, which the person may edit too.

const field = $("field");
let fieldEdits = 0;
// Each edit and each move of the caret goes through the touches' chain, so a key touched next
// types where the person left the caret.
function sendField(body) {
  ++fieldEdits;
  enqueue(() => post("/api/field", body, "text field").finally(() => { --fieldEdits; }));
}
let sentSelection = null;
function sendSelection() {
  const selection = {selectionStart: field.selectionStart, selectionEnd: field.selectionEnd};
  if (sentSelection && sentSelection.selectionStart === selection.selectionStart &&
      sentSelection.selectionEnd === selection.selectionEnd) return;
  sentSelection = selection;
  sendField(selection);
}
field.addEventListener("input", () => {
  sentSelection = {selectionStart: field.selectionStart, selectionEnd: field.selectionEnd};
  sendField({text: field.value, ...sentSelection});
});
for (const name of ["select", "click", "keyup", "focus"]) field.addEventListener(name, sendSelection);
$("clearField").addEventListener("click", () => {
  field.value = "";
  sentSelection = {selectionStart: 0, selectionEnd: 0};
  sendField({text: ""});
});
function showField(state) {
  // While the person's own edits are on their way, the device's older text would undo them.
  if (fieldEdits !== 0 || field.value === state.text) return;
  field.value = state.text;
  // The caret stays where the keyboard left it, as it does in the phone's own field.
  if (typeof state.selectionStart === "number") {
    field.setSelectionRange(state.selectionStart, state.selectionEnd);
    sentSelection = {selectionStart: field.selectionStart, selectionEnd: field.selectionEnd};
  }
}

// --- Home screen: the widget in its four families, at its size in points.

let widgetVersion = 0;
// The widget is drawn at the device's scale (the keyboard's picture may be drawn at another).
const widgetScale = Number(document.querySelector('meta[name="tandrel-scale"]').content) || 3;
function loadWidgets(which) {
  ++widgetVersion;
  for (const family of which) {
    if (!families.includes(family)) continue;
    showPicture($("widget-" + family), "/widget/" + family + ".png?v=" + widgetVersion)
      .then(shown => { if (!shown) say("the " + family + " widget could not be drawn"); });
  }
  showWidgetTimes();
}
// When the shown entry is from and when the widget is asked again, beside Refresh: a widget's
// timeline reloads when it says (every 20 minutes), so an old clip may show until then.
function clockTime(seconds) {
  return new Date(referenceDateMs + seconds * 1000)
      .toLocaleTimeString([], {hour: "2-digit", minute: "2-digit", hourCycle: "h23"});
}
async function showWidgetTimes() {
  const shown = await getJson("/api/widget/" + families[0], "widget entry");
  if (!shown) return;
  const entry = typeof shown.entry?.date === "number" ? "entry of " + clockTime(shown.entry.date) : "";
  const reload = typeof shown.reloadDate === "number"
      ? "next reload " + clockTime(shown.reloadDate) : "reloads when refreshed";
  $("widgetTimes").textContent = [entry, reload].filter(Boolean).join(" · ");
}
for (const family of families) {
  const figure = document.createElement("figure");
  const picture = document.createElement("img");
  picture.id = "widget-" + family;
  picture.alt = "the widget, " + family;
  const caption = document.createElement("figcaption");
  caption.textContent = family;
  figure.append(picture, caption);
  $("widgets").append(figure);
  picture.addEventListener("load", () => {
    picture.style.width = picture.naturalWidth / widgetScale + "px";
  });
  picture.addEventListener("error", () => say("the " + family + " widget could not be drawn"));
}
$("refreshWidget").addEventListener("click", () =>
  post("/api/widget/refresh", {}, "widget refresh").then(answer => {
    if (answer) loadWidgets(families);
  }));

// --- The phone's frame: the clock in its status bars, and which screen a narrow window shows.

function showTime() {
  const now = new Date();
  const text = now.getHours() + ":" + String(now.getMinutes()).padStart(2, "0");
  for (const clock of document.querySelectorAll(".status-bar .clock")) clock.textContent = text;
  // Just after the next minute begins, so the clock never lags by most of a minute.
  setTimeout(showTime, 60000 - (now.getSeconds() * 1000 + now.getMilliseconds()) + 50);
}
showTime();

const screenTabs = [$("showPhone"), $("showHome")];
function showScreen(tab, focus = false) {
  for (const each of screenTabs) {
    const chosen = each === tab;
    each.setAttribute("aria-selected", String(chosen));
    each.tabIndex = chosen ? 0 : -1;
  }
  $("stage").dataset.screen = tab === $("showHome") ? "home" : "phone";
  if (focus) tab.focus();
}
for (const tab of screenTabs) {
  tab.addEventListener("click", () => showScreen(tab));
  // Arrow keys move between the tabs, as in any tab list.
  tab.addEventListener("keydown", event => {
    const step = {ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1}[event.key];
    if (!step) return;
    event.preventDefault();
    const next = screenTabs[(screenTabs.indexOf(tab) + step + screenTabs.length) % screenTabs.length];
    showScreen(next, true);
  });
}

// --- Pasteboard.

async function loadPasteboard() {
  const board = await getJson("/api/pasteboard", "pasteboard");
  if (!board) return;
  $("changeCount").textContent = "(change " + board.changeCount + ")";
  const list = $("pasteboardItems");
  list.replaceChildren();
  if (board.items.length === 0) {
    const empty = document.createElement("li");
    empty.className = "muted";
    empty.textContent = "Nothing.";
    list.append(empty);
  }
  board.items.forEach((item, index) => {
    for (const entry of item) {
      const line = document.createElement("li");
      const type = document.createElement("code");
      type.textContent = "item " + (index + 1) + " · " + entry.type + " · " + entry.length + " bytes";
      line.append(type);
      if (typeof entry.text === "string") {
        line.append(document.createElement("br"), document.createTextNode(entry.text));
      }
      list.append(line);
    }
  });
  // The keyboard records what it finds there without a word; the device judges the picture as
  // the keyboard will and says why it is not kept.
  const note = $("notRecorded");
  note.textContent = board.notRecorded ? "Not recorded in the store: " + board.notRecorded + "." : "";
  note.hidden = !board.notRecorded;
}

// The keyboard finds a new copy at its next poll of the pasteboard and stores it then; the store
// says so with an event, and the page also looks again a little later in case it is missed.
function afterCopy() {
  loadPasteboard();
  loadStore();
  setTimeout(loadStore, 2500);
}

$("copyForm").addEventListener("submit", event => {
  event.preventDefault();
  post("/api/pasteboard/text", {text: $("copyText").value, concealed: $("concealed").checked,
                                transient: $("transient").checked}, "copy")
    .then(answer => { if (answer) afterCopy(); });
});

// Said at the drop zone, where the person looks after dropping, until the next picture.
function sayAtDropZone(text) {
  const note = $("dropNote");
  note.textContent = text;
  note.hidden = !text;
}

async function copyImage(file) {
  if (!file) return;
  sayAtDropZone("");
  let response;
  try {
    response = await keyedFetch("/api/pasteboard/image",
                                {method: "POST", body: await file.arrayBuffer(),
                                 headers: {"Content-Type": file.type || "application/octet-stream"}});
  } catch (error) {
    sayAtDropZone(`${file.name} was not copied: the device does not answer (${error.message}).`);
    return;
  }
  const body = await response.json().catch(() => null);
  if (!response.ok) {
    const why = body && body.error ? body.error : "HTTP " + response.status;
    sayAtDropZone(`${file.name} was not copied: ${why}.`);
    return;
  }
  afterCopy();
}
$("imageFile").addEventListener("change", event => {
  copyImage(event.target.files[0]);
  event.target.value = "";
});
const dropZone = $("dropZone");
dropZone.addEventListener("dragover", event => {
  event.preventDefault();
  dropZone.classList.add("over");
});
dropZone.addEventListener("dragleave", () => dropZone.classList.remove("over"));
dropZone.addEventListener("drop", event => {
  event.preventDefault();
  dropZone.classList.remove("over");
  copyImage(event.dataTransfer.files[0]);
});

// --- Store: the clips newest first, a page at a time, filtered by their text.

const clipsPerPage = 50;
let clipOffset = 0;
let clipQuery = "";

function timeOf(createdAt) {
  const date = new Date(referenceDateMs + createdAt * 1000);
  const seconds = Math.round((Date.now() - date.getTime()) / 1000);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return Math.round(seconds / 60) + " min ago";
  if (seconds < 86400) return Math.round(seconds / 3600) + " h ago";
  return date.toLocaleString();
}
// Relative times read differently as time goes by, with or without a new clip.
function refreshClipTimes() {
  for (const time of document.querySelectorAll("#clips .time")) {
    time.textContent = timeOf(Number(time.dataset.createdAt));
  }
}
setInterval(refreshClipTimes, 15000);

// A clip chosen in the list does what a touch on it in the strip does.
function useClip(clip) {
  enqueue(() => post("/api/store/use", {id: clip.id}, "use the clip").then(answer => {
    if (answer && !answer.typed) say("Put back on the pasteboard: " + clip.title);
  }));
}

function clipRow(clip) {
  const row = document.createElement("li");
  row.dataset.id = clip.id;
  const button = document.createElement("button");
  button.type = "button";
  button.className = "clip";
  button.title = clip.kind === "text" || clip.kind === "link" ? "type it into the field"
                                                              : "put it back on the pasteboard";
  const thumbnail = document.createElement("img");
  thumbnail.alt = clip.thumbnailURL ? "thumbnail" : "";
  if (clip.thumbnailURL) {
    thumbnails.get(clip.id).then(url => {
      if (!url) return;
      thumbnail.src = url;
      thumbnail.dataset.source = clip.thumbnailURL;
    });
  } else {
    thumbnail.style.visibility = "hidden";
  }
  const text = document.createElement("div");
  const kind = document.createElement("div");
  kind.className = "kind";
  kind.textContent = clip.kind;
  const title = document.createElement("div");
  title.className = "title";
  title.textContent = clip.title;
  title.title = clip.title;
  const time = document.createElement("div");
  time.className = "time";
  time.dataset.createdAt = clip.createdAt;
  time.textContent = timeOf(clip.createdAt);
  text.append(kind, title, time);
  button.append(thumbnail, text);
  button.addEventListener("click", () => useClip(clip));
  row.append(button);
  return row;
}

// The listed clips' thumbnails, by clip: a clip's thumbnail never changes, so each is fetched once
// while its clip is listed, and let go when it no longer is.
let thumbnails = new Map();
function keepThumbnailsOf(clips) {
  const kept = new Map();
  for (const clip of clips) {
    if (!clip.thumbnailURL) continue;
    let url = thumbnails.get(clip.id);
    if (!url) {
      const asked = url = pictureURL(clip.thumbnailURL);
      // One that did not come is asked for again the next time the list is shown.
      asked.then(came => {
        if (!came && thumbnails.get(clip.id) === asked) thumbnails.delete(clip.id);
      });
    }
    kept.set(clip.id, url);
  }
  for (const [id, url] of thumbnails) {
    if (!kept.has(id)) url.then(gone => { if (gone) URL.revokeObjectURL(gone); });
  }
  thumbnails = kept;
}

async function loadStore() {
  const query = new URLSearchParams({limit: clipsPerPage, offset: clipOffset});
  if (clipQuery) query.set("q", clipQuery);
  const store = await getJson("/api/store?" + query, "store");
  if (!store) return;
  // A page emptied by a shorter history or a new filter shows the last one there is.
  if (store.clips.length === 0 && clipOffset > 0 && store.matching > 0) {
    clipOffset = Math.floor((store.matching - 1) / clipsPerPage) * clipsPerPage;
    return loadStore();
  }
  $("clipCount").textContent = "(" + store.total + ")";
  keepThumbnailsOf(store.clips);
  $("clips").replaceChildren(...store.clips.map(clipRow));
  const last = clipOffset + store.clips.length;
  $("clipRange").textContent = store.matching === 0
      ? (clipQuery ? "no clip holds that" : "nothing copied yet")
      : (clipOffset + 1) + "–" + last + " of " + store.matching + (clipQuery ? " found" : "");
  clipPages = Math.max(1, Math.ceil(store.matching / clipsPerPage));
  $("clipPages").textContent = clipPages;
  $("clipPage").max = clipPages;
  // The number the person is typing stays until they are done with it.
  if (document.activeElement !== $("clipPage")) $("clipPage").value = clipOffset / clipsPerPage + 1;
  $("firstClips").disabled = $("newerClips").disabled = clipOffset === 0;
  $("olderClips").disabled = $("lastClips").disabled = last >= store.matching;
}
// The page count as last shown, which the last page and a typed number are held to.
let clipPages = 1;
function showClipPage(page) {
  const shown = Math.min(Math.max(1, page), clipPages);
  clipOffset = (shown - 1) * clipsPerPage;
  // A number typed past either end is done with once taken: the field, which may still have focus
  // (and so keeps its value through the reload), names the page that is shown instead.
  $("clipPage").value = shown;
  loadStore();
}
$("firstClips").addEventListener("click", () => showClipPage(1));
$("newerClips").addEventListener("click", () => showClipPage(clipOffset / clipsPerPage));
$("olderClips").addEventListener("click", () => showClipPage(clipOffset / clipsPerPage + 2));
$("lastClips").addEventListener("click", () => showClipPage(clipPages));
// Taken on Enter or when the person leaves the field; a number past either end goes to that end.
$("clipPage").addEventListener("change", event => {
  const page = Math.round(Number(event.target.value));
  if (Number.isFinite(page) && event.target.value.trim() !== "") showClipPage(page);
  else event.target.value = clipOffset / clipsPerPage + 1;
});
let filterTimer = null;
$("clipFilter").addEventListener("input", event => {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(() => {
    clipQuery = event.target.value.trim();
    clipOffset = 0;
    loadStore();
  }, 200);
});

// --- Keyboard settings: the device sends each setting with its name, help, group and usable
// range, and a note when the keyboard will not read the stored value as given; the page only
// shows them. A value outside the range is written all the same, since the keyboard takes it.

const settingGroups = [["keys", "Keys"], ["rows", "Rows"], ["colours", "Colours"],
                       ["behaviour", "Behaviour"]];
// key → the row showing it, kept across reloads so a field the person is in stays as it is.
const settingRows = new Map();
let settingKeysShown = "";

function rangeText(setting) {
  return setting.minimum + "–" + setting.maximum + (setting.unit ? " " + setting.unit : "");
}

// The picker shows only #rrggbb; the text is what the keyboard gets.
function pickerValue(text) {
  const hex = /^\s*#?([0-9a-f]{6})(?:[0-9a-f]{2})?\s*$/i.exec(text || "");
  return hex ? "#" + hex[1].toLowerCase() : null;
}

// What the device did so the change shows: the keyboard hidden and shown again, as it reads its
// settings only as it appears.
function showReappeared(label, answer) {
  const said = !answer ? "" : answer.reappearError
      ? `${label} written, but the keyboard could not be shown again: ${answer.reappearError}.`
      : answer.reappeared
          ? `${label} written; the keyboard was hidden and shown again to read it, as closing the ` +
            "settings and coming back to the field would."
          : `${label} written; the keyboard is dismissed and reads it when it is next shown.`;
  $("settingsShown").textContent = said;
}

class SettingRow {
  constructor(setting) {
    this.setting = setting;
    // Set while the person has changed the field and the device has not yet said it back.
    this.editing = false;
    this.edits = 0;
    this.error = "";
    this.row = document.createElement("tr");
    this.row.dataset.key = setting.key;
    const id = "setting-" + setting.key;

    const about = document.createElement("td");
    about.className = "about";
    const name = document.createElement("label");
    name.className = "name";
    name.htmlFor = id;
    name.textContent = setting.label;
    const raw = document.createElement("code");
    raw.className = "raw";
    raw.textContent = setting.key;
    const help = document.createElement("div");
    help.className = "help";
    help.textContent = setting.help;
    about.append(name, " ", raw, help);

    const edit = document.createElement("td");
    edit.className = "edit";
    const controls = document.createElement("div");
    controls.className = "controls";
    this.control = this.makeControl(id);
    controls.append(...this.parts);
    this.noteLine = document.createElement("div");
    this.noteLine.className = "note";
    this.noteLine.setAttribute("aria-live", "polite");
    this.noteLine.id = id + "-note";
    this.control.setAttribute("aria-describedby", this.noteLine.id);
    edit.append(controls, this.noteLine);

    const resetCell = document.createElement("td");
    resetCell.className = "reset";
    this.reset = document.createElement("button");
    this.reset.type = "button";
    this.reset.textContent = setting.colour ? "Clear" : "Reset";
    this.reset.title = setting.colour ? "use the system's colour" : "back to the default";
    this.reset.addEventListener("click", () => {
      this.edited();
      this.write(null);
    });
    resetCell.append(this.reset);
    this.row.append(about, edit, resetCell);
    this.update(setting);
  }

  makeControl(id) {
    const setting = this.setting;
    let control;
    this.parts = [];
    if (setting.kind === "boolean") {
      control = document.createElement("input");
      control.type = "checkbox";
      control.addEventListener("change", () => this.write(control.checked));
    } else if (setting.choices) {
      control = document.createElement("select");
      for (const choice of setting.choices) control.add(new Option(choice, choice));
      control.addEventListener("change", () => this.write(control.value));
    } else if (setting.kind === "number") {
      control = document.createElement("input");
      control.type = "number";
      control.step = "any";
      // Shown, not enforced: the keyboard reads any number.
      control.min = setting.minimum;
      control.max = setting.maximum;
      control.addEventListener("change", () => {
        // An emptied field goes back to the default; the browser empties one that is no number.
        this.write(control.value.trim() === "" ? null : Number(control.value));
      });
      const range = document.createElement("span");
      range.className = "range";
      range.textContent = rangeText(setting);
      this.parts.push(control, range);
    } else {
      control = document.createElement("input");
      control.type = "text";
      control.spellcheck = false;
      if (setting.colour) {
        control.placeholder = "system colour";
        control.className = "hex";
        const picker = document.createElement("input");
        picker.type = "color";
        picker.setAttribute("aria-label", setting.label + " picker");
        picker.addEventListener("input", () => {
          this.edited();
          control.value = picker.value;
        });
        picker.addEventListener("change", () => this.write(picker.value));
        control.addEventListener("input", () => this.showPicker(control.value));
        this.picker = picker;
        this.parts.push(picker);
      }
      // An empty colour is the system's: nothing is stored for it.
      control.addEventListener("change", () =>
        this.write(setting.colour && control.value.trim() === "" ? null : control.value));
    }
    if (this.parts.length === 0 || this.picker) this.parts.push(control);
    control.id = id;
    control.dataset.key = setting.key;
    control.addEventListener("input", () => this.edited());
    control.addEventListener("focus", () => { this.focused = true; });
    control.addEventListener("blur", () => { this.focused = false; });
    return control;
  }

  showPicker(text) {
    const value = pickerValue(text);
    this.picker.value = value || "#000000";
    this.picker.classList.toggle("unset", !value);
  }

  // The person's next edit of a field takes its older message away.
  edited() {
    ++this.edits;
    this.editing = true;
    this.error = "";
    this.showNote("");
  }

  showNote(text) {
    this.noteLine.textContent = text;
    this.noteLine.hidden = !text;
    this.row.classList.toggle("noted", Boolean(text));
  }

  async write(value) {
    const key = this.setting.key;
    // An edit made while this write is on its way is the person's newer one, not this write's.
    const edit = this.edits;
    try {
      const response = await keyedFetch("/api/settings", {
        method: "POST", body: JSON.stringify({[key]: value}),
        headers: {"Content-Type": "application/json"}});
      const body = await response.json().catch(() => null);
      if (!response.ok) {
        this.error = "Not written: " + (body && body.error ? body.error : "HTTP " + response.status);
      } else {
        showReappeared(this.setting.label, body);
      }
    } catch (error) {
      this.error = "Not written: the device does not answer (" + error.message + ")";
    }
    if (this.edits === edit) this.editing = false;
    if (this.error) this.showNote(this.error);
    await loadSettings();
  }

  update(setting) {
    this.setting = setting;
    const set = "value" in setting;
    this.row.classList.toggle("set", set);
    this.reset.disabled = !set;
    // A field the person is in the middle of changing keeps what they typed and their caret.
    if (this.editing && this.focused) return;
    const current = set ? setting.value : setting.default;
    if (setting.kind === "boolean") {
      this.control.checked = current === true;
    } else if (setting.choices) {
      // A stored text that is not a choice is shown as it is, beside the choices.
      if (!setting.choices.includes(current) && current !== "" &&
          !Array.from(this.control.options).some(option => option.value === current)) {
        this.control.add(new Option(current, current));
      }
      this.control.value = current === "" ? setting.default : current;
    } else {
      this.control.value = typeof current === "number" || typeof current === "string" ? current : "";
    }
    if (this.picker) this.showPicker(this.control.value);
    this.showNote(this.error || setting.note || "");
  }
}

// Loads overlap (a write's own reload and the event it causes); only the latest one asked shows,
// so an older answer arriving late never puts back a value since changed.
let settingsLoads = 0;
async function loadSettings() {
  const load = ++settingsLoads;
  const answer = await getJson("/api/settings", "settings");
  if (!answer || load !== settingsLoads) return;
  const keys = answer.settings.map(setting => setting.key).join(" ");
  if (keys !== settingKeysShown) {
    settingKeysShown = keys;
    settingRows.clear();
    const sections = [];
    for (const [group, title] of settingGroups) {
      const inGroup = answer.settings.filter(setting => setting.group === group);
      if (inGroup.length === 0) continue;
      const heading = document.createElement("h3");
      heading.textContent = title;
      const table = document.createElement("table");
      table.className = "settings";
      table.setAttribute("aria-label", title);
      const body = table.createTBody();
      for (const setting of inGroup) {
        const row = new SettingRow(setting);
        settingRows.set(setting.key, row);
        body.append(row.row);
      }
      sections.push(heading, table);
    }
    $("settings").replaceChildren(...sections);
    return;
  }
  for (const setting of answer.settings) settingRows.get(setting.key).update(setting);
}

// A write from any page open on the device reaches this one too. The event stream is opened
// further down, once the whole script has run.
document.addEventListener("DOMContentLoaded", () => events.addEventListener("settings", loadSettings));

// --- The computer's keyboard: while the phone's keyboard has focus, a key pressed on the
// computer is a touch on the phone's key, sent as a click's touches are, so shift, haptics, the
// long press and delete's repeat behave as they do under a finger.

// The latest view tree, so a key is found at once on keydown; every key keeps its place whatever
// case its title shows.
let keyTree = null;
let keyTreeTimer = 0;
// Resolved on the next picture; a wait for the keyboard to change wakes then.
let nextPicture = null;
let pictureArrived = () => {};

async function fetchKeyTree() {
  // Quietly: a keyboard that stopped is said by its banner, not by every refresh of its tree.
  try {
    const response = await keyedFetch("/api/keyboard/tree", {cache: "no-store"});
    if (!response.ok) return null;
    keyTree = (await response.json()).tree;
    showKeyLayer(keyTree);
    return keyTree;
  } catch {
    return null;
  }
}

function keyboardPictureChanged() {
  pictureArrived();
  clearTimeout(keyTreeTimer);
  // A touch redraws the picture more than once; one fetch after the last is enough.
  keyTreeTimer = setTimeout(fetchKeyTree, 40);
}

function pictureOrTimeout(ms) {
  if (!nextPicture) {
    nextPicture = new Promise(resolve => {
      pictureArrived = () => {
        nextPicture = null;
        pictureArrived = () => {};
        resolve();
      };
    });
  }
  return Promise.race([nextPicture, new Promise(resolve => setTimeout(resolve, ms))]);
}

// The visible keys; the clip strip's cells are left out, as a clip's title is not a key.
function* keysOf(node) {
  if (!node || node.hidden) return;
  const actions = Object.values(node.actions || {}).flat();
  if (node.kind === "button" && !actions.includes("useClip")) yield node;
  for (const child of node.children || []) yield* keysOf(child);
}

function findKey(tree, matches) {
  for (const key of keysOf(tree)) if (matches(key)) return key;
  return null;
}

const shiftSymbols = ["shift", "shift.fill", "capslock.fill"];
const shiftKeyIn = tree => findKey(tree, key => shiftSymbols.includes(key.symbol));

// The key a named computer key or a character is on a tree, or none.
function keyNamed(tree, name) {
  if (!tree) return null;
  switch (name) {
    case "Backspace": return findKey(tree, key => key.symbol === "delete.left.fill");
    case "Enter": return findKey(tree, key => key.symbol === "arrow.turn.down.left");
    case " ": return findKey(tree, key => typeof key.title === "string" && key.title.startsWith("space"));
    case "Shift": return shiftKeyIn(tree);
  }
  if ([...name].length !== 1) return null;
  for (const title of new Set([name, name.toLowerCase(), name.toUpperCase()])) {
    const key = findKey(tree, node => node.title === title);
    if (key) return key;
  }
  return null;
}

const keyCentre = key => ({x: key.frame.x + key.frame.width / 2, y: key.frame.y + key.frame.height / 2});
const touchNow = (phase, point) => post("/api/touch", {phase, x: point.x, y: point.y}, "touch");
async function tapNow(key) {
  const at = keyCentre(key);
  await touchNow("began", at);
  await touchNow("ended", at);
}

// A chain job: taps shift until the phone shows capitals (or small letters) as the typed letter
// is. Decided on a tree fetched after every earlier touch, since the one at keydown may be older
// than the letter before; shift's single tap takes effect only once a double tap could not follow.
async function shiftTo(capitals) {
  const tree = await fetchKeyTree();
  const shift = tree && shiftKeyIn(tree);
  if (!shift || (shift.symbol !== "shift") === capitals) return;
  await tapNow(shift);
  const deadline = Date.now() + 1500;
  while (Date.now() < deadline) {
    await pictureOrTimeout(200);
    const now = await fetchKeyTree();
    const key = now && shiftKeyIn(now);
    if (!key || (key.symbol !== "shift") === capitals) return;
  }
}

// --- The keyboard's pages. The tree shows only the page on screen; what the others hold is the
// keyboard's own layout (its letters page may also hold digits and the field type's extras, found
// in its tree).
const pageCharacters = {
  numbers: new Set([..."1234567890-/:;()$&@\"", ...".,?!'"]),
  symbols: new Set([..."[]{}#%^*+=_\\|~<>€£¥•", ...".,?!'"]),
};
// The toggles a person touches to go from one page to another.
const pageRoutes = {
  letters: {numbers: ["123"], symbols: ["123", "#+="]},
  numbers: {letters: ["ABC"], symbols: ["#+="]},
  symbols: {letters: ["ABC"], numbers: ["123"]},
};
// Told apart by their toggles: only the numbers page has #+=, and only the letters page no ABC.
function pageOf(tree) {
  if (findKey(tree, key => key.title === "#+=")) return "numbers";
  if (findKey(tree, key => key.title === "ABC")) return "symbols";
  return "letters";
}
const isLetter = character => character.toLowerCase() !== character.toUpperCase();
// The Romanian letters a long press on their base letter offers, as the keyboard's popup has them.
const diacriticBases = {"ă": "a", "â": "a", "î": "i", "ș": "s", "ț": "t"};
function pageFor(character) {
  if (isLetter(character)) return "letters";
  if (pageCharacters.numbers.has(character)) return "numbers";
  if (pageCharacters.symbols.has(character)) return "symbols";
  return null;
}

// A chain job: touches the toggles that lead to `page` and answers its tree, or null when the
// keyboard did not get there.
async function goToPage(page) {
  let tree = await fetchKeyTree();
  for (let step = 0; tree && step < 3; ++step) {
    const from = pageOf(tree);
    if (from === page) return tree;
    const toggle = findKey(tree, key => key.title === pageRoutes[from][page][0]);
    if (!toggle) return null;
    await tapNow(toggle);
    const deadline = Date.now() + 1500;
    do {
      tree = await fetchKeyTree();
      if (!tree || pageOf(tree) !== from) break;
      await pictureOrTimeout(200);
    } while (Date.now() < deadline);
  }
  return tree && pageOf(tree) === page ? tree : null;
}

// Said beside the keyboard, once for each time a character is refused.
let keyboardNoteTimer = 0;
function sayBesideKeyboard(text) {
  const note = $("keyboardNote");
  if (note.textContent !== text) note.textContent = text;
  note.hidden = false;
  clearTimeout(keyboardNoteTimer);
  keyboardNoteTimer = setTimeout(() => {
    note.hidden = true;
    note.textContent = "";
  }, 8000);
}

// How many presses are waiting for a tree fetched after the touches before them: while any is,
// the tree at hand may show a page that will have changed by the time a touch is sent.
let pressesWaiting = 0;

// A chain job: presses the computer's key on the phone, on the tree as it is once every earlier
// touch has acted. A character on another page is reached through that page's toggles and the
// page is put back after it; a letter brings the letters page back for good, as a person typing
// words would leave it there.
async function pressAcrossPages(held, name, capital) {
  let tree = await fetchKeyTree();
  let key = keyNamed(tree, name);
  let back = null;
  if (!key && tree && [...name].length === 1) {
    const page = pageFor(name);
    const from = pageOf(tree);
    if (page && page !== from) {
      tree = await goToPage(page);
      key = keyNamed(tree, name);
      if (page !== "letters") back = from;
    }
    const base = diacriticBases[name.toLowerCase()];
    if (!key && base && tree) {
      await shiftTo(capital);
      await holdAndSlide(keyNamed(await fetchKeyTree(), base), name);
      return;
    }
    if (!key) {
      sayBesideKeyboard(`“${name}” is on none of the phone's keyboard pages, so it was not typed.`);
      if (back) await goToPage(back);
      return;
    }
  }
  if (!key) return;
  if (isLetter(name) && [...name].length === 1) {
    await shiftTo(capital);
    key = keyNamed(await fetchKeyTree(), name) || key;
  }
  if (!back) {
    held.point = keyCentre(key);
    await touchNow("began", held.point);
    return;
  }
  // Off its own page the key is tapped at once; its keyup has nothing left to lift.
  await tapNow(key);
  await goToPage(back);
}

// A chain job: holds the base letter until its popup shows `character`, slides to it and lifts
// there, as a finger would. A popup without it (a capital the popup offers only small, once the
// touch has used up shift) is left by a cancelled touch, which types nothing, and said.
async function holdAndSlide(base, character) {
  if (!base) return;
  const at = keyCentre(base);
  await touchNow("began", at);
  let cell = null;
  const deadline = Date.now() + 1500;
  while (!cell && Date.now() < deadline) {
    await pictureOrTimeout(100);
    for (const node of nodesOf(await fetchKeyTree())) {
      const shown = node.kind === "button" ? node.title : node.text;
      if (typeof shown === "string" && shown.toLowerCase() === character.toLowerCase()) cell = node;
    }
  }
  const shown = cell && (cell.kind === "button" ? cell.title : cell.text);
  if (shown !== character) {
    await touchNow("cancelled", at);
    sayBesideKeyboard(shown ? `The phone's keyboard offers “${shown}”, not “${character}”, so it was not typed.`
                            : `“${character}” did not show over its letter, so it was not typed.`);
    return;
  }
  const to = keyCentre(cell);
  await touchNow("moved", to);
  await touchNow("ended", to);
}
function* nodesOf(node) {
  if (!node || node.hidden) return;
  yield node;
  for (const child of node.children || []) yield* nodesOf(child);
}

// One finger: the key held now, lifted at its keyup or when the next key comes down. Its place is
// known only once the touches before it have acted, so the lift waits in the chain.
let heldKey = null;
function liftHeldKey() {
  if (!heldKey) return;
  const held = heldKey;
  heldKey = null;
  enqueue(() => held.point && touchNow("ended", held.point));
}

keyboard.addEventListener("keydown", event => {
  // Escape gives the page its keys back; Tab moves on; Ctrl and Cmd shortcuts stay the browser's,
  // while AltGr and Option type characters.
  if (event.key === "Escape") {
    event.preventDefault();
    keyboard.blur();
    return;
  }
  if (event.key === "Tab") return;
  if ((event.ctrlKey || event.metaKey) && !event.getModifierState("AltGraph")) return;
  // Nothing else reaches the page: Space and Enter never press a button or scroll it.
  event.preventDefault();
  const name = event.key;
  const typed = [...name].length === 1;
  if (!typed && !["Backspace", "Enter", "Shift"].includes(name)) return;
  // The key stays down until keyup, so the phone repeats what repeats; the browser's own repeats
  // would be extra touches.
  if (event.repeat) return;
  liftHeldKey();
  if (name === "Shift") {
    enqueue(() => shiftTo(true));
    return;
  }
  // Some keyboards send the small letter with Shift held; caps lock with Shift types small ones.
  const capital = name === name.toUpperCase() || (event.shiftKey && !event.getModifierState("CapsLock"));
  const held = {code: event.code, point: null};
  heldKey = held;
  const key = pressesWaiting === 0 ? keyNamed(keyTree, name) : null;
  if (key) {
    if (typed && isLetter(name)) enqueue(() => shiftTo(capital));
    held.point = keyCentre(key);
    sendTouch("began", held.point);
    return;
  }
  ++pressesWaiting;
  enqueue(() => pressAcrossPages(held, name, capital).finally(() => { --pressesWaiting; }));
});
keyboard.addEventListener("keyup", event => {
  if (!heldKey || event.code !== heldKey.code) return;
  event.preventDefault();
  liftHeldKey();
});
// Its keyup goes elsewhere.
keyboard.addEventListener("blur", liftHeldKey);
keyboard.addEventListener("focus", fetchKeyTree);
// A click on the keyboard gives it the computer's keys, as the guide says; its touches are the
// pointer's, so the browser's own focus on press is left out and given here.
keyboard.addEventListener("pointerdown", () => keyboard.focus({preventScroll: true}));

// --- Over the picture, a real button for each key and clip the tree shows, in its order (the
// strip, then the rows top to bottom, each from the left), for a screen reader or a keyboard:
// each touches the phone as a click does. The pointer passes through them to the picture, whose
// touches keep their slides and long presses.

const symbolNames = {
  "shift": "shift", "shift.fill": "shift", "capslock.fill": "shift", "delete.left.fill": "delete",
  "globe": "globe", "arrow.turn.down.left": "return", "chevron.up": "hide the clips",
  "chevron.down": "show the clips",
};
function* buttonsOf(node) {
  if (!node || node.hidden) return;
  if (node.kind === "button") yield node;
  for (const child of node.children || []) yield* buttonsOf(child);
}
function nameOfKey(node) {
  if (typeof node.title === "string" && node.title.trim()) return node.title.trim();
  return symbolNames[node.symbol] || node.symbol || "key";
}
const keyLayer = $("keys");
function showKeyLayer(tree) {
  const width = tree.frame.width;
  const height = tree.frame.height;
  const nodes = [...buttonsOf(tree)];
  // The buttons there are stay, so the one with focus keeps it as the page changes.
  while (keyLayer.children.length > nodes.length) keyLayer.lastElementChild.remove();
  while (keyLayer.children.length < nodes.length) {
    const button = document.createElement("button");
    button.type = "button";
    button.addEventListener("click", () => {
      const node = button.node;
      enqueue(() => tapNow(node));
    });
    keyLayer.append(button);
  }
  nodes.forEach((node, index) => {
    const button = keyLayer.children[index];
    button.node = node;
    const clip = Object.values(node.actions || {}).flat().includes("useClip");
    const name = nameOfKey(node);
    if (button.getAttribute("aria-label") !== name) button.setAttribute("aria-label", name);
    if (shiftSymbols.includes(node.symbol)) {
      button.setAttribute("aria-pressed", String(node.symbol !== "shift"));
    } else {
      button.removeAttribute("aria-pressed");
    }
    // The keys are typed from the picture with focus; only the clips and the strip's toggle,
    // which no computer key reaches, are stops of their own for Tab.
    button.tabIndex = clip || node.symbol?.startsWith("chevron") ? 0 : -1;
    const f = node.frame;
    Object.assign(button.style, {left: (f.x / width) * 100 + "%", top: (f.y / height) * 100 + "%",
                                 width: (f.width / width) * 100 + "%",
                                 height: (f.height / height) * 100 + "%"});
  });
}

// The drop zone, focused, opens the file chooser as its link does; the link's own keys are left
// to the input.
dropZone.addEventListener("keydown", event => {
  if (event.target !== dropZone || (event.key !== "Enter" && event.key !== " ")) return;
  event.preventDefault();
  $("imageFile").click();
});

// --- What the device says as it happens.

let nextKeyboardTimer = 0;
// An EventSource cannot send headers: the stream alone takes the key in its query. A page without
// a key, on its way to the sign-in page, listens to nothing.
const events = token ? new EventSource("/events?token=" + encodeURIComponent(token))
                      : new EventTarget();
const data = event => (event.data ? JSON.parse(event.data) : {});
events.addEventListener("open", () => {
  if ($("status").textContent.startsWith("Lost the device")) say("");
});
events.addEventListener("error", () => say("Lost the device; trying again…", "info"));
events.addEventListener("keyboard", event => {
  const picture = data(event);
  keyboardWidth = picture.width;
  showPicture(keyboard, picture.url);
  keyboardPictureChanged();
});
events.addEventListener("field", event => showField(data(event)));
// Another page (or this one) changed the phone.
events.addEventListener('keyboardState', event => showState(data(event)));
events.addEventListener("haptic", () => {
  keyboard.classList.add("tick");
  setTimeout(() => keyboard.classList.remove("tick"), 80);
});
events.addEventListener("nextInputMode", () => {
  $("nextKeyboard").hidden = false;
  clearTimeout(nextKeyboardTimer);
  nextKeyboardTimer = setTimeout(() => { $("nextKeyboard").hidden = true; }, 1200);
});
events.addEventListener("pasteboard", loadPasteboard);
events.addEventListener("store", loadStore);
events.addEventListener("widget", event => loadWidgets(data(event).families || families));
// The device's reasons are whole phrases ("the keyboard stopped (signal 9)"): said as they are,
// once, as a sentence.
function sentence(text) {
  const said = text.charAt(0).toUpperCase() + text.slice(1);
  return /[.!?]$/.test(said) ? said : said + ".";
}
events.addEventListener("process", event => {
  const process = data(event);
  const gone = process.extension + " stopped";
  if (process.extension !== "keyboard") {
    if (process.state !== "started") say(sentence(process.reason || "the " + gone));
    return;
  }
  const stopped = process.state !== "started";
  // A keyboard that is gone is shown dimmed, so its last picture does not look alive.
  keyboard.classList.toggle("gone", stopped);
  $("stopped").hidden = !stopped;
  if (!stopped) return;
  $("stoppedText").textContent = process.state === "failed"
      ? "The keyboard could not start: " + (process.reason || "no reason given") + "."
      : sentence(process.reason || "the " + gone);
});

showPicture(keyboard, "/keyboard.png");
fetchKeyTree();
configure({}, "keyboard");
loadWidgets(families);
loadPasteboard();
loadStore();
loadSettings();
